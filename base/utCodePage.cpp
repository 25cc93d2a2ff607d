#include "base/utCodePage.h"

#include <iconv.h>

#include <atomic>
#include <cerrno>
#include <string>

namespace {

std::atomic<int> gAnsiCodePage{1252};

int Resolve(int codePage) { return codePage == CP_ACP || codePage == -1 ? GetACP() : codePage; }

std::string IconvName(int codePage) {
  if (codePage == CP_UTF8) return "UTF-8";
  return "CP" + std::to_string(codePage);
}

// 1252 leaves five bytes unassigned; the original platform maps each to the control code of its value.
bool IsUnassigned1252(unsigned c) { return c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D; }

// One iconv descriptor for the length of a conversion.
class Converter {
 public:
  Converter(const std::string& to, const std::string& from) : cd_(iconv_open(to.c_str(), from.c_str())) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts as far as it can; appends the output and returns errno of the stop (0 when all done).
  // `in` and `left` move past what was converted. Some code pages hold the last character back (to
  // combine it with marks that may follow) and stateful ones end in a shifted state: what is held is
  // handed out and the state reset at every stop, so it comes before anything the caller adds.
  int Run(const char*& in, std::size_t& left, std::string& out) {
    int error = 0;
    while (left > 0 && (error == 0 || error == E2BIG)) error = Step(const_cast<char**>(&in), &left, out);
    Step(nullptr, nullptr, out);
    return error == E2BIG ? 0 : error;
  }

 private:
  // One call of iconv into a chunk appended to `out`; a null `in` flushes. errno of a stop, else 0.
  int Step(char** in, std::size_t* left, std::string& out) {
    char chunk[1024];
    char* dst = chunk;
    std::size_t room = sizeof chunk;
    const std::size_t rc = iconv(cd_, in, left, &dst, &room);
    const int error = rc == static_cast<std::size_t>(-1) ? errno : 0;
    out.append(chunk, static_cast<std::size_t>(dst - chunk));
    return error;
  }

  iconv_t cd_;
};

void AppendUnitLe(std::string& bytes, char16_t unit) {
  bytes.push_back(static_cast<char>(unit & 0xFF));
  bytes.push_back(static_cast<char>(unit >> 8));
}

}  // namespace

int GetACP() { return gAnsiCodePage.load(std::memory_order_acquire); }

void SetAnsiCodePage(int codePage) { gAnsiCodePage.store(codePage, std::memory_order_release); }

bool CodePageToUtf16(int codePage, std::string_view bytes, std::u16string& out) {
  out.clear();
  codePage = Resolve(codePage);
  Converter cd("UTF-16LE", IconvName(codePage));
  if (!cd.ok()) return false;
  std::string wide;
  const char* in = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    if (cd.Run(in, left, wide) == 0) break;
    // An ill-formed or cut-off byte: replace it and go on after it.
    const auto c = static_cast<unsigned char>(*in);
    AppendUnitLe(wide, codePage == 1252 && IsUnassigned1252(c) ? char16_t{c} : u'\xFFFD');
    ++in;
    --left;
  }
  out.resize(wide.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<char16_t>(static_cast<unsigned char>(wide[2 * i]) |
                                   static_cast<unsigned char>(wide[2 * i + 1]) << 8);
  return true;
}

bool Utf16ToCodePage(int codePage, std::u16string_view text, std::string& out, const char* defaultChar) {
  out.clear();
  codePage = Resolve(codePage);
  Converter cd(IconvName(codePage), "UTF-16LE");
  if (!cd.ok()) return false;
  std::string wide;
  wide.reserve(text.size() * 2);
  for (char16_t unit : text) AppendUnitLe(wide, unit);
  const std::string fallback = defaultChar ? defaultChar : codePage == CP_UTF8 ? "\xEF\xBF\xBD" : "?";
  const char* in = wide.data();
  std::size_t left = wide.size();
  while (left > 0) {
    if (cd.Run(in, left, out) == 0) break;
    // A character the code page lacks (a pair of units when it is a whole surrogate pair) or a lone
    // surrogate: write the default and go on after it.
    const std::size_t at = (wide.size() - left) / 2;
    const char16_t unit = text[at];
    const bool pair = unit >= 0xD800 && unit <= 0xDBFF && at + 1 < text.size() && text[at + 1] >= 0xDC00 &&
                      text[at + 1] <= 0xDFFF;
    if (codePage == 1252 && unit < 0x100 && IsUnassigned1252(unit))
      out.push_back(static_cast<char>(unit));
    else
      out += fallback;
    const std::size_t skip = pair ? 4 : 2;
    in += skip;
    left -= skip;
  }
  return true;
}
