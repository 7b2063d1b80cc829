/*
 * Finds the folder Tesseract reads its language data from and lists the installed languages by
 * their .traineddata files. It also turns a "+"-joined language request into a message for the
 * user that names each missing language and the Debian package that installs it.
 * missingLanguageText combines splitLanguages, InstalledLanguages and debianPackage, and it relies
 * on InstalledLanguages returning a sorted list.
 */
#include "quillbox/ocr/OcrLanguages.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <system_error>

namespace qbx::ocr {

std::string tessdataFolder() {
    // An empty TESSDATA_PREFIX counts as unset, so a variable that is set but blank still falls
    // back to the packaged folder.
    if (const char* env = std::getenv("TESSDATA_PREFIX"); env && *env)
        return env;
    return "/usr/share/tesseract-ocr/5/tessdata";
}

std::vector<std::string> InstalledLanguages() {
    namespace fs = std::filesystem;
    std::vector<std::string> found;
    std::error_code ec;
    // With the error_code overloads, a missing folder or a failure partway through ends the loop
    // without throwing: a missing folder gives an empty list, and a failure keeps whatever was
    // found so far.
    for (fs::directory_iterator it(tessdataFolder(), ec), end; !ec && it != end;
         it.increment(ec)) {
        const fs::path& p = it->path();
        // "eng.traineddata" yields "eng"; the orientation data is not a language that can be read.
        if (p.extension() == ".traineddata" && p.stem() != "osd")
            found.push_back(p.stem().string());
    }
    // The list is sorted because missingLanguageText looks languages up with binary_search.
    std::sort(found.begin(), found.end());
    return found;
}

std::vector<std::string> splitLanguages(const std::string& languages) {
    std::vector<std::string> parts;
    std::stringstream in(languages);
    // Inputs such as "eng++deu" or a trailing "+" produce empty parts, which are skipped.
    for (std::string part; std::getline(in, part, '+');)
        if (!part.empty())
            parts.push_back(part);
    return parts;
}

std::string debianPackage(const std::string& language) {
    std::string name = "tesseract-ocr-";
    for (char c : language)
        name += c == '_' ? '-' : char(std::tolower((unsigned char)c));
    return name;
}

std::string missingLanguageText(const std::string& languages) {
    const std::vector<std::string> wanted = splitLanguages(languages);
    // A request with no language (empty, or only "+") returns a message rather than an empty
    // string, so callers treat it as an error.
    if (wanted.empty())
        return "No language is chosen for reading text (OCR).";
    const std::vector<std::string> installed = InstalledLanguages();
    std::vector<std::string> missing;
    for (const std::string& l : wanted)
        if (!std::binary_search(installed.begin(), installed.end(), l))
            missing.push_back(l);
    if (missing.empty())
        return {};
    std::string names, packages;
    for (size_t i = 0; i < missing.size(); ++i) {
        // For missing {a, b, c} the separators are "", ", " and " and ", giving "a", "b" and "c".
        const char* sep = i == 0 ? "" : i + 1 == missing.size() ? " and " : ", ";
        names += sep + ("\"" + missing[i] + "\"");
        packages += sep + debianPackage(missing[i]);
    }
    return "The text-recognition (OCR) data for " + names + " is not installed. Install the " +
           "Debian package" + (missing.size() > 1 ? "s " : " ") + packages + " (apt install " +
           [&] {
               std::string list;
               for (const std::string& l : missing)
                   list += (list.empty() ? "" : " ") + debianPackage(l);
               return list;
           }() +
           "), or choose another language.";
}

} // namespace qbx::ocr
