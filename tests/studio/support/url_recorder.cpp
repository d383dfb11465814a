/*
 * Registers one object as Qt's handler for a fixed table of URL schemes and collects what arrives.
 * Construction and destruction walk the same table, so each scheme taken is given back.
 */
#include "support/url_recorder.hpp"

#include <QDesktopServices>

namespace testing_support {

namespace {

const char* const kSchemes[] = {"https", "http", "mailto", "file"};

}  // namespace

UrlRecorder::UrlRecorder() {
  for (const char* scheme : kSchemes)
    QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "record");
}

UrlRecorder::~UrlRecorder() {
  for (const char* scheme : kSchemes) QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

void UrlRecorder::record(const QUrl& url) { urls << url; }

}  // namespace testing_support
