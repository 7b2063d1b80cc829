#pragma once

// The language data Tesseract can use here, and what to tell a user who asks for more.

#include <string>
#include <vector>

namespace qbx::ocr {

// The folder Tesseract reads its language data from: TESSDATA_PREFIX when set, else the
// folder the Debian packages install into.
std::string tessdataFolder();

// The installed languages ("deu", "eng", ...), sorted; the orientation data "osd" is left out.
std::vector<std::string> InstalledLanguages();

// "eng+deu" -> {"eng", "deu"}; empty parts are dropped.
std::vector<std::string> splitLanguages(const std::string& languages);

// The Debian package that installs a language's data: "chi_sim" -> "tesseract-ocr-chi-sim".
std::string debianPackage(const std::string& language);

// Why `languages` cannot be read here, as a sentence naming the package(s) to install; empty
// when every language is installed. No language at all is a problem too.
std::string missingLanguageText(const std::string& languages);

} // namespace qbx::ocr
