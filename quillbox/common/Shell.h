#pragma once

#include <string>
#include <vector>

namespace qbx {

struct MailDraft {
    std::vector<std::string> to; // empty: the user picks the recipients
    std::string subject;
    std::string body;
    std::vector<std::string> attachments; // full paths
};

// The desktop's services: open documents and folders in the user's programs, compose mail.
// Each call returns false when the desktop could not start the program.
class Shell {
public:
    virtual ~Shell() = default;
    virtual bool openFile(const std::string& path) = 0;   // the user's viewer for the file type
    virtual bool openFolder(const std::string& path) = 0; // the file manager
    virtual bool openUrl(const std::string& url) = 0;     // web address, help page
    virtual bool composeMail(const MailDraft& draft) = 0; // the user's mail program, with a window
};

} // namespace qbx
