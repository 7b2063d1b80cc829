#include "quillbox/pdfmaking/MakePdf.h"

#include "quillbox/common/Arguments.h"
#include "quillbox/pdfmaking/PdfBuild.h"
#include "quillbox/pdfwriter/PdfText.h"
#include "quillbox/pdfwriter/TPDFWriter.h"
#include "quillbox/settings/Secrets.h"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <tuple>

namespace fs = std::filesystem;

namespace qbx::pdfmaking {

std::string cannotCreateText(const std::string& name) {
    return "Cannot create " + name + ". It may be in use.";
}

std::string readingTextStatus(int page, int count) {
    return "Reading text: page " + std::to_string(page) + " of " + std::to_string(count);
}

bool colourForRun(MakeSender sender, ScannerEvent event, const settings::Options& o) {
    if (event == ScannerEvent::ScanButton && o.eventScanPDF != 0)
        return o.eventScanPDF == 1;
    if (event == ScannerEvent::EmailButton)
        return o.eventEmailPDF == 0;
    const bool colourIsDefault = o.pdfDefaultIndex != 1;
    return (sender == MakeSender::BtnPDF && colourIsDefault) || sender == MakeSender::PDFColor;
}

void DrawPrintStamp(pdf::TPDFWriter& w, const std::string& text) {
    w.AddStandardFont(0); // Courier
    w.SelectPage(1);
    w.SetOrigin(1);
    w.SetMeasurementUnits(1); // millimetres: the page layout left inches set
    w.SetTextSize(10);
    w.SetTextColor(0, 0, 0);
    w.SetTransparency(30);
    w.DrawText(text, 5, 5);
}

namespace {

bool endsWithPdf(const std::string& s) {
    return s.size() >= 4 && lowerAscii(s.substr(s.size() - 4)) == ".pdf";
}

std::string withSeparator(const std::string& folder) {
    if (!folder.empty() && folder.back() == '/')
        return folder;
    return folder + "/";
}

class Run {
public:
    Run(const MakePdfRequest& r, MakePdfServices& s)
        : r_(r), s_(s), o_(r.options), protect_(r.protectionOn) {}

    MakePdfOutcome go() {
        using Status = MakePdfOutcome::Status;
        if (r_.sendMode && s_.host.SendBusy()) {
            s_.prompts.message(kSendBusyText, MsgIcon::Warning, MsgButton::Ok);
            out_.status = Status::Busy;
            return out_;
        }
        s_.host.EnableStuff(false);
        try {
            build();
        } catch (const std::exception& e) {
            // Whatever went wrong before the file was on disk: say so, and no after-actions.
            s_.host.ShowStatus("", false);
            s_.prompts.message(e.what(), MsgIcon::Error, MsgButton::Ok);
            out_.status = Status::Failed;
        }
        if (out_.status == Status::Made) {
            try {
                afterCreation();
            } catch (const std::exception& e) {
                // The file is made; an action that cannot be carried out is reported.
                s_.prompts.message(e.what(), MsgIcon::Error, MsgButton::Ok);
            }
        }
        if (!out_.endedProgram)
            s_.host.EnableStuff(true);
        return out_;
    }

private:
    void build() {
        using Status = MakePdfOutcome::Status;
        // Send mode hands the send dialog one file, tmp.pdf: written as several, the dialog
        // would queue whatever tmp.pdf an earlier send left behind.
        const bool separate = o_.separateFiles && r_.event == ScannerEvent::None && !r_.sendMode;
        const bool colour = colourForRun(r_.sender, r_.event, o_);

        std::vector<BuildPage> pages;
        for (const MakePage& p : r_.pages)
            if (p.shown && p.selected) {
                pages.push_back({p.fileName, p.title, p.scan});
                // Angles kept while Deskew was on are not used once it is off.
                if (!o_.deskew)
                    pages.back().scan.skew = 0;
            }
        const size_t n = pages.size();

        if (protect_ && n > 0) {
            checkPasswords();
            // Encryption with two empty passwords keeps nobody out: such a file is not called
            // protected. The harmless answer, No, is the default.
            if (o_.ownerPassword.empty() && o_.userPassword.empty()) {
                if (s_.prompts.question(kNoPasswordsQuestion, MsgIcon::Confirmation,
                                        MsgButton::Yes | MsgButton::No,
                                        MsgButton::No) != MsgButton::Yes) {
                    out_.status = Status::NotGoing;
                    return;
                }
                protect_ = false;
            }
        }

        std::error_code ec;
        fs::create_directories(o_.outPath, ec); // a failure shows up when the file is written

        std::optional<std::string> chosen;
        auto prompt = [&] {
            FileDialogRequest req;
            req.title = kSaveDialogTitle;
            req.initialFolder = o_.outPath;
            req.filter = kSaveDialogFilter;
            req.defaultExt = "pdf";
            req.fileName = proposedName();
            chosen = s_.prompts.saveFile(req);
            return chosen.has_value() && !chosen->empty();
        };
        bool goOn;
        if (r_.event == ScannerEvent::ScanButton)
            goOn = n > 0 && (!o_.eventScanPrompt || prompt());
        else if (r_.event == ScannerEvent::EmailButton)
            goOn = n >= 1 && (!o_.eventEmailPrompt || prompt());
        else if (n < 1)
            goOn = false;
        else if (r_.sendMode)
            goOn = true;
        else if (!o_.allowSave && fs::is_directory(o_.outPath, ec))
            goOn = true;
        else
            goOn = endsWithPdf(r_.makeArgument) || prompt();
        if (!goOn) {
            out_.status = Status::NotGoing;
            return;
        }

        const ScannerEvent namingRun = r_.event;
        std::string name;
        // A name made from a pattern never replaces a file: nobody chose to overwrite it.
        bool automatic = false;
        if (r_.event == ScannerEvent::ScanButton && o_.eventScanPrompt)
            name = *chosen;
        else if (r_.event == ScannerEvent::EmailButton && o_.eventEmailPrompt)
            name = *chosen;
        else if (r_.event != ScannerEvent::None)
            automatic = true;
        else if (r_.sendMode)
            name = r_.programFolder + "tmp.pdf";
        else if (endsWithPdf(r_.makeArgument))
            name = r_.makeArgument;
        else if (!o_.allowSave && !chosen)
            automatic = true;
        else
            name = *chosen; // also when automatic naming had to ask: the user's choice counts
        if (automatic)
            name = withSeparator(o_.outPath) + AutoFileName(o_, namingRun, true, s_.naming);
        const Existing existing = automatic ? Existing::Keep : Existing::Replace;

        // Each file is written beside its target and renamed over it, so an existing file
        // stays whole until its replacement is complete; whether every target can be
        // replaced is settled now, before anything is built.
        std::vector<std::string> targets;
        if (separate)
            for (size_t j = 1; j <= n; ++j)
                targets.push_back(SeparateFileName(name, int(j)));
        else
            targets.push_back(name);
        for (const std::string& target : targets) {
            while (!pdf::TPDFWriter::CannotReplace(target, existing).empty()) {
                if (s_.prompts.message(cannotCreateText(target), MsgIcon::Error,
                                       MsgButton::Retry | MsgButton::Cancel) != MsgButton::Retry) {
                    out_.status = Status::Cancelled;
                    return;
                }
            }
        }

        BuildOptions b;
        b.mono = !colour;
        b.pageSize = o_.pageSize;
        b.pageFlags = o_.pageFlags;
        b.bookmarks = o_.bookmarks;
        b.info.author = o_.pdfAuthor;
        b.separateFiles = separate;
        b.keepExistingFiles = automatic;
        b.protection.enabled = protect_;
        b.protection.ownerPassword = o_.ownerPassword;
        b.protection.userPassword = o_.userPassword;
        b.protection.cipher = o_.protectionCipher;
        b.protection.allow = o_.protection;
        b.emptyPageForUnreadableImage = true;
        b.pageDone = [&](int j, int count) {
            s_.host.ShowStatus("Page " + std::to_string(j) + " of " + std::to_string(count) +
                                   " added",
                               false);
        };
        b.jbig2 = o_.monoCompression == settings::MonoCompression::Smallest;
        b.ocr.enabled = o_.ocr;
        b.ocr.languages = o_.ocrLanguage;
        b.pagesRead = [&](int read, int count) {
            // The page being read, not the ones done: the first shows at once.
            s_.host.ShowStatus(readingTextStatus(std::min(read + 1, count), count), false);
        };
        b.cancelled = [&] { return s_.host.CancelRequested(); };
        setUpPrinting(b, separate);

        const BuildResult result = BuildPdf(pages, b, name, s_.clock, s_.random);
        if (result.cancelled) {
            out_.status = Status::Cancelled;
            s_.host.ShowStatus(kOcrCancelledText, true);
            return;
        }
        out_.files = result.files;
        out_.name = result.lastFile;
        out_.status = Status::Made;
        for (const EmptyPage& e : result.emptyPages)
            s_.prompts.message("The picture of page " + std::to_string(e.page) + " (" + e.file +
                                   ") could not be used" +
                                   (e.reason.empty() ? "" : ": " + e.reason) +
                                   ". The PDF has an empty page in its place.",
                               MsgIcon::Warning, MsgButton::Ok);
        for (const std::string& e : printErrors_)
            s_.prompts.message(e, MsgIcon::Warning, MsgButton::Ok);
    }

    // A protected PDF is made only with the passwords the user chose: a stored password that
    // cannot be deciphered must not quietly become an empty one.
    void checkPasswords() const {
        const std::tuple<const char*, const std::string*, const std::string*> undeciphered[] = {
            {"owner password (setting ProtectionPW1)", &o_.ownerPasswordUndeciphered,
             &o_.ownerPasswordProblem},
            {"user password (setting ProtectionPW2)", &o_.userPasswordUndeciphered,
             &o_.userPasswordProblem}};
        for (const auto& [what, stored, problem] : undeciphered) {
            // The keyring's own reason (locked, refused) says more than "cannot be deciphered".
            if (*stored == settings::kKeyringMarker && !problem->empty())
                throw BuildError(*problem + " Unlock the keyring or type the password again "
                                            "in the options; no PDF was made.");
            if (!stored->empty())
                throw BuildError(std::string("The stored PDF ") + what +
                                 " cannot be deciphered. Type the password again in the "
                                 "options; no PDF was made.");
        }
        if (const std::string why =
                PasswordsProblemText(o_.ownerPassword, o_.userPassword, o_.protectionCipher);
            !why.empty())
            throw BuildError(why + " Change it in the options; no PDF was made.");
    }

    // The "print" argument: a stamp with the file's name on page 1, then a print job.
    void setUpPrinting(BuildOptions& b, bool separate) {
        if (r_.printArgument.empty())
            return;
        b.beforeFinish = [this, separate](pdf::TPDFWriter& w, const std::string& file, int) {
            if (!printerChosen_) {
                printerChosen_ = true;
                if (r_.printArgument == "default") {
                    printer_ = std::string();
                } else {
                    printer_ = s_.prompts.choosePrinter();
                }
            }
            // One file: a cancelled print dialog also skips the stamp.
            if (!separate && !printer_)
                return;
            DrawPrintStamp(w, file);
        };
        b.fileSaved = [this](const std::string& file, int pageCount) {
            if (!printer_)
                return;
            try {
                // The reader compares the bytes the file was protected with.
                s_.host.PrintDocument(file, *printer_, pageCount,
                                      !protect_ ? std::string()
                                      : o_.protectionCipher == pdf::kAes256
                                          ? pdf::saslPrepPassword(o_.userPassword).value_or("")
                                          : pdf::toPdfDocEncoding(o_.userPassword).value_or(""));
            } catch (const std::exception& e) {
                printErrors_.push_back(e.what());
            }
        };
    }

    void afterCreation() {
        const std::string& name = out_.name;
        if (r_.sendMode) {
            // Closed with OK, the document is queued and the send dialog has said how its
            // sending went ("FTP complete", or why not); that stays in the status line.
            if (s_.host.ShowSendDialog()) {
                if (o_.delPDF)
                    s_.host.DeleteAllPages();
            } else {
                std::error_code ec;
                fs::remove(name, ec);
                s_.host.ShowStatus("", false);
            }
            return;
        }
        s_.host.AddRecentFile(name);
        s_.host.ShowStatus(name + " complete", false); // stays: which file was made
        if (r_.event == ScannerEvent::ScanButton) {
            if (o_.eventScanView)
                showPdf(name);
            if (o_.eventScanClose)
                return endProgram();
        } else if (r_.event == ScannerEvent::EmailButton) {
            mail(name);
            if (o_.eventEmailClose)
                return endProgram();
        } else {
            if (o_.sendEmail)
                mail(name);
            if (o_.delPDF)
                s_.host.DeleteAllPages();
            if (o_.showPDF)
                showPdf(name);
            if (o_.close || r_.buttonCaptionOk)
                return endProgram();
        }
        s_.host.ClearScannerEvent();
    }

    // The name the save dialog offers: the run's pattern as a preview (the counter does not
    // move, the user may still pick another name), or "Scan yyyy-mm-dd.pdf" when the pattern
    // makes no name, so that the user never starts from an empty box.
    std::string proposedName() const {
        const std::string name = AutoFileName(o_, r_.event, false, s_.naming);
        const auto dot = name.rfind('.');
        if (name.substr(0, dot).find_first_not_of(" \t") != std::string::npos)
            return name;
        const LocalTime t = s_.clock.now();
        char date[16];
        std::snprintf(date, sizeof date, "%04d-%02d-%02d", t.year, t.month, t.day);
        return std::string("Scan ") + date + ".pdf";
    }

    // A mail that cannot be sent is reported; the file is made, so the other actions go on.
    void showPdf(const std::string& name) {
        if (!s_.shell.openFile(name))
            s_.prompts.message(name + " could not be opened: xdg-open could not be started.",
                               MsgIcon::Error, MsgButton::Ok);
    }

    void mail(const std::string& name) {
        try {
            s_.host.MailCreatedPdf(name);
        } catch (const std::exception& e) {
            s_.prompts.message(e.what(), MsgIcon::Error, MsgButton::Ok);
        }
    }

    void endProgram() {
        out_.endedProgram = true;
        s_.host.EndProgramAtOnce();
    }

    const MakePdfRequest& r_;
    MakePdfServices& s_;
    const settings::Options& o_;
    bool protect_; // the switch, unless the user chose to go on without protection
    MakePdfOutcome out_;
    bool printerChosen_ = false;
    std::optional<std::string> printer_; // nullopt: no printing
    std::vector<std::string> printErrors_;
};

} // namespace

MakePdfOutcome MakePdf(const MakePdfRequest& request, MakePdfServices& services) {
    return Run(request, services).go();
}

} // namespace qbx::pdfmaking
