#pragma once

// Text as it goes into a PDF. Our text is UTF-8; the PDF gets Windows-1252 text mapped to
// PDFDocEncoding (ISO 32000-1, Annex D), or UTF-16BE with a byte-order mark when
// Windows-1252 cannot hold it, so no character is lost.

#include <optional>
#include <string>
#include <string_view>

namespace qbx::pdf {

// Windows-1252 bytes for UTF-8 text, or nothing when a character has no Windows-1252 byte.
// Text that is not valid UTF-8 is taken to be Windows-1252 already and returned unchanged.
std::optional<std::string> toWindows1252(std::string_view utf8);
// Like toWindows1252, with '?' for characters Windows-1252 cannot hold.
std::string toWindows1252Lossy(std::string_view utf8);
std::string windows1252ToUtf8(std::string_view bytes);

// The bytes of a PDF text string (information values, outline titles) for UTF-8 text.
// Text that already begins with the UTF-16BE byte-order mark FE FF is kept unchanged.
std::string toPdfText(std::string_view utf8);
// The inverse: UTF-8 for the bytes of a PDF text string.
std::string fromPdfText(std::string_view bytes);

// PDFDocEncoding bytes (ISO 32000-1, Annex D, table D.2) for UTF-8 text: the bytes a reader
// compares for a password of the standard security handler (revisions 2 to 4). Nothing when a
// character has no byte there (Cyrillic, the no-break space and the soft hyphen among them) or
// is a control character. Text that is not valid UTF-8 is taken to be Windows-1252.
std::optional<std::string> toPdfDocEncoding(std::string_view utf8);
// Why UTF-8 text cannot be a PDF password: empty when it can, else a sentence giving the place
// (from 1) of the first character that PDFDocEncoding cannot hold, never the character. With
// `saslPrep` (AES-256), of the first character SASLprep prohibits instead.
std::string pdfPasswordProblem(std::string_view utf8, bool saslPrep = false);

// The bytes of a password of the standard security handler's revision 6 (ISO 32000-2,
// 7.6.4.3.3): UTF-8 after SASLprep (RFC 4013, unassigned code points allowed) cut to its
// first 127 bytes. Nothing when the text holds what SASLprep prohibits (control characters,
// among others). Text that is not valid UTF-8 is taken to be Windows-1252.
std::optional<std::string> saslPrepPassword(std::string_view utf8);

// The fixed permutation between Windows-1252 and PDFDocEncoding, and its inverse.
unsigned char windows1252ToPdfDoc(unsigned char c);
unsigned char pdfDocToWindows1252(unsigned char c);

} // namespace qbx::pdf
