// The project file front end: header "vquser.vqx" written byte for byte, read back through the
// validating loader, and the database "vquser.poi" opened as a project document.
#include "base/project/qzvProjFile.h"

#include <string>

#include "base/project/qzvProjDoc.h"
#include "base/utShellOps.h"
#include "base/utStrPool.h"
#include "base/utWStrBuf.h"
#include "base/yqxml/xml/yqXLoader.h"
#include "base/yqxml/xml/yqXParser.h"
#include "platform/durable_file.h"

namespace {

// The position is the language number and the text is what the header stores. Reordering entries
// changes what existing numbers mean, and respelling one makes headers that hold the old text fail
// to open.
const char16_t* const kLanguages[qzvProjFile_C::kLanguageCount] = {
    u"EN",     u"SimplifiedChinese", u"TraditionalChinese", u"Dutch",   u"French",  u"German",
    u"Italian", u"Japanese",         u"Portuguese",         u"Russian", u"Spanish", u"Korean",
};

// Null equals nothing, not even another null.
bool Equal(const char16_t* a, const char16_t* b) { return a && b && std::u16string_view(a) == b; }

}  // namespace

const char16_t* qzvGetLanguageName(int language) {
  return language >= 0 && language < qzvProjFile_C::kLanguageCount ? kLanguages[language] : nullptr;
}

qzvProjFile_C::qzvProjFile_C() : fPool(new utStrPool_C(1024)) {}

qzvProjFile_C::~qzvProjFile_C() {
  delete fDocument;
  delete fPool;
}

// Both paths live in fPool and become invalid with it. "/p" and "/p/" give the same
// "/p/vquser.vqx"; an empty folder gives the bare file name.
bool qzvProjFile_C::SetPaths(const char16_t* folder) {
  if (!folder || !fPool) {
    fLastError = 8435;
    return false;
  }
  std::u16string base(folder);
  if (!base.empty() && base.back() != u'/') base += u'/';
  fHeaderPath = fPool->Intern((base + u"vquser.vqx").c_str());
  fDatabasePath = fPool->Intern((base + u"vquser.poi").c_str());
  return true;
}

// The header text is built in a wide buffer with line feeds; each line feed is written as CR LF
// after the byte-order mark, as the UTF-16LE text writer does.
bool qzvProjFile_C::BuildHeader(int language, std::string& bytes) {
  const char16_t* name = qzvGetLanguageName(language);
  // An unknown language returns before bytes is touched.
  if (!name) return false;
  utWStrBuf_C text(0);
  bool ok = text.Append(u"<vqPROJECT\n", 0) && text.Append(u"    name=\"vquser\"\n", 0) &&
            text.Append(u"    language=\"", 0) && text.Append(name, 0) && text.Append(u"\"\n", 0) &&
            text.Append(u"    poi=\"vquser.poi\"\n", 0) && text.Append(u"    >\n", 0) && text.Append(u"\n", 0) &&
            text.Append(u"</vqPROJECT>\n", 0);
  if (!ok) return false;
  // The explicit lengths here and below matter, since "\r\0" contains a zero byte that would end a
  // plain C string early.
  bytes.assign("\xFF\xFE", 2);
  for (int i = 0; i < text.fCount; ++i) {
    const char16_t c = text.fItems[i];
    // Adds only the carriage return; the line feed itself follows through the two pushes, giving
    // 0D 00 0A 00.
    if (c == u'\n') bytes.append("\r\0", 2);
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  return true;
}

// Uses fLanguage, so NewProj must set it first. The bytes are complete before any file is written.
bool qzvProjFile_C::WriteHeader() {
  std::string bytes;
  return BuildHeader(fLanguage, bytes) && vz::DurableWriteFile(ToFsPath(fHeaderPath), bytes.data(), bytes.size());
}

// fDocument is overwritten, so it must be null on entry; CloseProj and Fail see to that. It stays
// set even when its Open fails, and the caller then has to run Fail. The document keeps a pointer
// to fMessage, so it must not outlive this object.
bool qzvProjFile_C::OpenDatabase() {
  if (!fDatabasePath) return false;
  fDocument = new qzvProjDoc_C(&fMessage);
  return fDocument->Open(fDatabasePath);
}

// Dropping the pool makes the failure final: NewProj and Open refuse to work without one, and
// CloseProj replaces a pool only if one exists.
void qzvProjFile_C::Fail() {
  delete fDocument;
  fDocument = nullptr;
  delete fPool;
  fPool = nullptr;
  fState = 2;
}

// Checks the language before anything is written, then writes the header, then opens the database.
// If the last step fails, the header file stays on disk.
qzvProjDoc_C* qzvProjFile_C::NewProj(const char16_t* folder, int language) {
  if (fState == 1) CloseProj();
  int error = 0;
  if (!fPool || !qzvGetLanguageName(language) || !SetPaths(folder)) {
    error = 8436;
  } else {
    fLanguage = language;
    if (!WriteHeader()) error = 8436;
  }
  if (error == 0) {
    fMessage.Append(u" Create DB ... \n");
    if (!OpenDatabase()) {
      error = 12531;
      fMessage.Append(u"Error: failed to create DB. \n");
    }
  }
  if (error != 0) {
    Fail();
  } else {
    fMessage.Append(u"Create successfully. \n");
    fState = 1;
  }
  // Set last, so it replaces the 8435 that SetPaths may have left with this method's own code.
  fLastError = error;
  return error ? nullptr : fDocument;
}

qzvProjDoc_C* qzvProjFile_C::Open(const char16_t* folder) {
  if (fState == 1) CloseProj();
  int error = 0;
  if (!fPool || !SetPaths(folder)) {
    fMessage.Assign(u"Error: init project failed. \n");
    error = 8435;
    // A failed front end keeps no pool, so it stays failed; there is nothing to delete twice.
    fLastError = error;
    if (fPool) Fail();
    fState = 2;
    return nullptr;
  }
  {
    // The loader works on fPool, so this block ends its life before Fail can delete the pool. The
    // language is copied out for the same reason.
    yqXLoader_C loader(&fMessage, fPool);
    int language = 0;
    bool parsed = loader.Load(fHeaderPath);
    if (parsed) {
      qzvProjHeader_C header(loader.GetRoot());
      parsed = header.IsValid();
      language = header.GetLanguage();
    }
    // Error 8950 covers both an unreadable file and a header that qzvProjHeader_C rejects.
    if (!parsed) {
      fMessage.Append(u"Error: failed to parse. \n");
      error = 8950;
    } else {
      fLanguage = language;
      fMessage.Append(u" Generate DB ... \n");
      if (!OpenDatabase()) {
        fMessage.Append(u"Error: failed to generate DB. \n");
        error = 12531;
      }
    }
  }
  if (error != 0) {
    Fail();
  } else {
    fMessage.Append(u"Open successfully. \n");
    fState = 1;
  }
  fLastError = error;
  return error ? nullptr : fDocument;
}

void qzvProjFile_C::CloseProj() {
  fMessage.Empty();
  fState = 0;
  fLanguage = 0;
  fHeaderPath = nullptr;
  fDatabasePath = nullptr;
  fLastError = 0;
  delete fDocument;
  fDocument = nullptr;
  // The paths were interned in the old pool and are already cleared, so it can be swapped for an
  // empty one.
  if (fPool) {
    delete fPool;
    fPool = new utStrPool_C(1024);
  }
}

bool qzvProjFile_C::SaveProj() { return fState == 1 && fDocument && fDocument->Save(); }

const char16_t* qzvProjFile_C::GetLanguageName() const {
  const char16_t* name = qzvGetLanguageName(fLanguage);
  return name ? name : kLanguages[0];
}

// fName and fPoi point into the parsed tree and must not outlive it. Both must be present; a
// missing language leaves 0, which is "EN". The poi value does not choose the database, as
// OpenDatabase uses its fixed name.
qzvProjHeader_C::qzvProjHeader_C(const yqXElement_S* root) : fRoot(root) {
  if (!root || !Equal(root->fName, u"vqPROJECT")) return;
  bool failed = false;
  for (const yqXAttr_S* a = root->fFirstAttr; a && !failed; a = static_cast<const yqXAttr_S*>(a->fNext)) {
    if (!a->fName || !a->fValue) continue;
    const std::u16string_view name(a->fName);
    if (name == u"name") {
      fName = a->fValue;
    } else if (name == u"poi") {
      fPoi = a->fValue;
    } else if (name == u"language") {
      // The match is exact and yields the table index: "German" gives 5. An unknown language
      // rejects the whole header.
      int found = -1;
      for (int i = 0; i < qzvProjFile_C::kLanguageCount && found < 0; ++i)
        if (Equal(a->fValue, kLanguages[i])) found = i;
      if (found < 0)
        failed = true;
      else
        fLanguage = found;
    } else {
      // Any other attribute name makes the header invalid, so a new attribute must be added here
      // before it is written.
      failed = true;
    }
  }
  fValid = !failed && fName && fPoi ? 1 : 0;
}
