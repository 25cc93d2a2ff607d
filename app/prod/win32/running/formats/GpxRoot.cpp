/*
 * Builds the GPX root start tag as one string, with each namespace address held once and used both
 * in the schema list and in its xmlns declaration.
 */
#include "app/prod/win32/running/formats/GpxRoot.h"

std::u16string GpxRootStartTag(const std::u16string& creator) {
  static constexpr char16_t kGpx[] = u"http://www.topografix.com/GPX/1/1";
  static constexpr char16_t kGpxXsd[] = u"http://www.topografix.com/GPX/1/1/gpx.xsd";
  static constexpr char16_t kGpxx[] = u"http://www.garmin.com/xmlschemas/GpxExtensions/v3";
  static constexpr char16_t kGpxxXsd[] = u"http://www.garmin.com/xmlschemas/GpxExtensionsv3.xsd";
  static constexpr char16_t kTpx[] = u"http://www.garmin.com/xmlschemas/TrackPointExtension/v1";
  static constexpr char16_t kTpxXsd[] = u"http://www.garmin.com/xmlschemas/TrackPointExtensionv1.xsd";
  std::u16string tag = u"<gpx version=\"1.1\" creator=\"";
  tag += creator;
  tag += u"\" xsi:schemaLocation=\"";
  // schemaLocation is a list of pairs, each namespace followed by its schema file, so the order
  // matters. The test compares addresses, which leaves out the space before the first part only.
  for (const char16_t* part : {kGpx, kGpxXsd, kGpxx, kGpxxXsd, kTpx, kTpxXsd}) {
    if (part != kGpx) tag += u' ';
    tag += part;
  }
  tag += u"\" xmlns=\"";
  tag += kGpx;
  tag += u"\" xmlns:gpxtpx=\"";
  tag += kTpx;
  tag += u"\" xmlns:gpxx=\"";
  tag += kGpxx;
  tag += u"\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">";
  return tag;
}
