#include "quillbox/pdfmaking/MakePdf.h"

#include "quillbox/common/Arguments.h"
#include "quillbox/pdfmaking/PdfBuild.h"
#include "quillbox/pdfwriter/TPDFWriter.h"

#include <filesystem>
#include <optional>

namespace fs = std::filesystem;

namespace qbx::pdfmaking {

std::string cannotCreateText(const std::string& name) {
    return "Cannot create " + name + ". It may be in use.";
}

bool colourForRun(MakeSender sender, RunEvent event, const settings::Options& o) {
    if (event == RunEvent::ScanButton && o.eventScanPDF != 0)
        return o.eventScanPDF == 1;
    if (event == RunEvent::EmailButton)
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

// Clearing the way for the output file. The existing file is moved aside rather than deleted,
// so that it comes back when the new one cannot be written; a file that cannot be moved (a
// folder without write access, a folder of that name) is "in use".
class ClearedWay {
public:
    explicit ClearedWay(std::string name) : name_(std::move(name)) {}
    ~ClearedWay() { restore(); }

    // True when nothing is in the way any more.
    bool tryClear() {
        std::error_code ec;
        const auto st = fs::symlink_status(name_, ec);
        if (ec || !fs::exists(st))
            return true;
        if (fs::is_directory(st))
            return false;
        const std::string aside = name_ + ".qbx-previous";
        fs::remove(aside, ec);
        fs::rename(name_, aside, ec);
        if (ec)
            return false;
        aside_ = aside;
        return true;
    }
    // The new file is on disk: the old one goes for good.
    void commit() {
        if (aside_.empty())
            return;
        std::error_code ec;
        fs::remove(aside_, ec);
        aside_.clear();
    }
    // The run failed: put the old file back unless a new one took its place.
    void restore() {
        if (aside_.empty())
            return;
        std::error_code ec;
        if (!fs::exists(name_, ec))
            fs::rename(aside_, name_, ec);
        else
            fs::remove(aside_, ec);
        aside_.clear();
    }

private:
    std::string name_;
    std::string aside_;
};

Bookmarks bookmarksFor(int index) {
    switch (index) {
    case 0:
        return Bookmarks::Show;
    case 2:
        return Bookmarks::ShowIfSeveralPages;
    default:
        return Bookmarks::Hide; // "Hide", or no choice: the viewer opens without the pane
    }
}

NamingRun namingRunFor(RunEvent e) {
    switch (e) {
    case RunEvent::ScanButton:
        return NamingRun::ScanButton;
    case RunEvent::EmailButton:
        return NamingRun::EmailButton;
    default:
        return NamingRun::Ordinary;
    }
}

class Run {
public:
    Run(const MakePdfRequest& r, MakePdfServices& s) : r_(r), s_(s), o_(r.options) {}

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
        const bool separate = o_.separateFiles && r_.event == RunEvent::None;
        const bool colour = colourForRun(r_.sender, r_.event, o_);

        std::vector<BuildPage> pages;
        for (const MakePage& p : r_.pages)
            if (p.shown && p.selected)
                pages.push_back({p.fileName, p.title, p.scan});
        const size_t n = pages.size();

        std::error_code ec;
        fs::create_directories(o_.outPath, ec); // a failure shows up when the file is written

        std::optional<std::string> chosen;
        auto prompt = [&] {
            FileDialogRequest req;
            req.title = kSaveDialogTitle;
            req.initialFolder = o_.outPath;
            req.filter = kSaveDialogFilter;
            req.defaultExt = "pdf";
            chosen = s_.prompts.saveFile(req);
            return chosen.has_value() && !chosen->empty();
        };
        bool goOn;
        if (r_.event == RunEvent::ScanButton)
            goOn = n > 0 && (!o_.eventScanPrompt || prompt());
        else if (r_.event == RunEvent::EmailButton)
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

        const NamingRun namingRun = namingRunFor(r_.event);
        std::string name;
        if (r_.event == RunEvent::ScanButton && o_.eventScanPrompt)
            name = *chosen;
        else if (r_.event == RunEvent::EmailButton && o_.eventEmailPrompt)
            name = *chosen;
        else if (r_.event != RunEvent::None)
            name = withSeparator(o_.outPath) + AutoFileName(o_, namingRun, true, s_.naming);
        else if (r_.sendMode)
            name = r_.programFolder + "tmp.pdf";
        else if (endsWithPdf(r_.makeArgument))
            name = r_.makeArgument;
        else if (!o_.allowSave && !chosen)
            name = withSeparator(o_.outPath) + AutoFileName(o_, namingRun, true, s_.naming);
        else
            name = *chosen; // also when automatic naming had to ask: the user's choice counts

        ClearedWay way(name);
        while (!way.tryClear()) {
            if (s_.prompts.message(cannotCreateText(name), MsgIcon::Error,
                                   MsgButton::Retry | MsgButton::Cancel) != MsgButton::Retry) {
                out_.status = Status::Cancelled;
                return;
            }
        }

        BuildOptions b;
        b.mono = !colour;
        b.pageSize = o_.pageSizeIndex == 1 ? PageSize::A4 : PageSize::Letter;
        b.pageFlags = o_.pageFlags;
        b.bookmarks = bookmarksFor(o_.pdfHideBookmarks);
        b.separateFiles = separate;
        b.protection.enabled = r_.protectionOn;
        b.protection.ownerPassword = o_.ownerPassword;
        b.protection.userPassword = o_.userPassword;
        b.protection.strength128 = o_.protection128;
        b.protection.allow = o_.protection;
        b.emptyPageForUnreadableImage = true;
        b.pageDone = [&](int j, int count) {
            s_.host.ShowStatus("Page " + std::to_string(j) + " of " + std::to_string(count) +
                                   " added",
                               false);
        };
        setUpPrinting(b, separate);

        const BuildResult result = BuildPdf(pages, b, name, s_.clock, s_.random);
        way.commit();
        out_.files = result.files;
        out_.name = result.lastFile;
        out_.status = Status::Made;
        if (!result.emptyPages.empty()) {
            std::string list;
            for (int p : result.emptyPages)
                list += (list.empty() ? "" : ", ") + std::to_string(p);
            s_.prompts.message("The picture of page " + list +
                                   " could not be read. The PDF has an empty page in its place.",
                               MsgIcon::Warning, MsgButton::Ok);
        }
        for (const std::string& e : printErrors_)
            s_.prompts.message(e, MsgIcon::Warning, MsgButton::Ok);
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
                s_.host.PrintDocument(file, *printer_, pageCount,
                                      r_.protectionOn ? o_.userPassword : std::string());
            } catch (const std::exception& e) {
                printErrors_.push_back(e.what());
            }
        };
    }

    void afterCreation() {
        const std::string& name = out_.name;
        if (r_.sendMode) {
            if (s_.host.ShowSendDialog()) {
                if (o_.delPDF)
                    s_.host.DeleteAllPages();
                s_.host.ShowStatus("Complete", false);
            } else {
                std::error_code ec;
                fs::remove(name, ec);
            }
            s_.host.ShowStatus("", false);
            return;
        }
        s_.host.AddRecentFile(name);
        s_.host.ShowStatus(name + " complete", true);
        if (r_.event == RunEvent::ScanButton) {
            if (o_.eventScanView)
                s_.shell.openFile(name);
            if (o_.eventScanClose)
                return endProgram();
        } else if (r_.event == RunEvent::EmailButton) {
            mail(name);
            if (o_.eventEmailClose)
                return endProgram();
        } else {
            if (o_.sendEmail)
                mail(name);
            if (o_.delPDF)
                s_.host.DeleteAllPages();
            if (o_.showPDF)
                s_.shell.openFile(name);
            if (o_.close || r_.buttonCaptionOk)
                return endProgram();
        }
        s_.host.ClearScannerEvent();
    }

    // A mail that cannot be sent is reported; the file is made, so the other actions go on.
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
