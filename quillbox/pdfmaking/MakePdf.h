#pragma once

// The Make PDF run: from the ticked gallery pages to a delivered PDF file. Decides colour or
// black and white, whether to go on and the output name, builds the file(s) through BuildPdf,
// stamps and prints on request, and carries out the after-creation actions. No Qt: the main
// window supplies its services through MakePdfHost.

#include "quillbox/common/Clock.h"
#include "quillbox/common/Prompts.h"
#include "quillbox/common/Shell.h"
#include "quillbox/pdfmaking/AutoFileName.h"
#include "quillbox/pdfmaking/PageLayout.h"
#include "quillbox/settings/Options.h"

#include <string>
#include <vector>

namespace qbx::pdf {
class RandomSource;
class TPDFWriter;
} // namespace qbx::pdf

namespace qbx::pdfmaking {

// Which control started the run.
enum class MakeSender { BtnPDF, PDFColor, PDFBW };
// The scanner-button event of the run.
using settings::ScannerEvent;

// A gallery page as the run sees it, in gallery order.
struct MakePage {
    std::string fileName; // the colour page file; black and white takes its ".tif" twin
    std::string title;    // the tile's title field; empty: no bookmark
    ScanSize scan;
    bool shown = true;    // the tile is visible
    bool selected = true; // its tick box
};

// What the run needs from the main window. Called on the user-interface thread.
class MakePdfHost {
public:
    virtual ~MakePdfHost() = default;
    virtual void EnableStuff(bool on) = 0;
    // Also lets the window repaint (progress during the run).
    virtual void ShowStatus(const std::string& text, bool autoClear) = 0;
    virtual void AddRecentFile(const std::string& path) = 0;
    virtual void DeleteAllPages() = 0;
    // Throws qbx::Error when the mail cannot be handed over.
    virtual void MailCreatedPdf(const std::string& path) = 0;
    // Send mode: a transfer of the FTP send dialog is still running.
    virtual bool SendBusy() = 0;
    // Send mode: the FTP send dialog takes program folder + "tmp.pdf"; true when it closed
    // with OK.
    virtual bool ShowSendDialog() = 0;
    // Prints pages 1 to lastPage of a saved PDF on `printer` ("" = the default printer),
    // scaled and turned to suit the paper, job title "Quillbox document". userPassword holds
    // the bytes (PDFDocEncoding) that open a protected file. Throws qbx::Error when the job
    // cannot be printed.
    virtual void PrintDocument(const std::string& file, const std::string& printer, int lastPage,
                               const std::string& userPassword) = 0;
    // Ends the process without the main window's closing steps. May return (tests, or a
    // window that leaves its event loop): the run then stops at once.
    virtual void EndProgramAtOnce() = 0;
    // Later runs are ordinary ones.
    virtual void ClearScannerEvent() = 0;
    // Whether the user asked to stop the run (polled while the pages' text is read, between
    // ShowStatus calls).
    virtual bool CancelRequested() { return false; }
};

struct MakePdfRequest {
    MakeSender sender = MakeSender::BtnPDF;
    ScannerEvent event = ScannerEvent::None;
    bool sendMode = false;
    bool protectionOn = false;   // the PDF menu's protection switch
    bool buttonCaptionOk = false; // Make PDF reads "&OK": the command line named the file
    std::string makeArgument;    // GetArgument("make")
    std::string printArgument;   // GetArgument("print")
    std::string programFolder;   // with trailing '/'
    settings::Options options;   // live option values
    std::vector<MakePage> pages; // every gallery page, in gallery order
};

struct MakePdfServices {
    MakePdfHost& host;
    Prompts& prompts;
    Shell& shell;
    const Clock& clock;
    pdf::RandomSource& random;
    NamingEnvironment naming; // settings context and calendar names for AutoFileName
};

struct MakePdfOutcome {
    enum class Status {
        Busy,      // send mode, a transfer still running: nothing done
        NotGoing,  // no page, or the prompt was cancelled
        Cancelled, // an output file could not be replaced and the user chose Cancel, or the
                   // user stopped the run while the text was read: no file made
        Failed,    // the PDF could not be made or saved: reported, no after-actions
        Made,
    };
    Status status = Status::NotGoing;
    std::vector<std::string> files; // written, in order
    std::string name;               // the name the after-actions used
    bool endedProgram = false;
};

// Texts the user sees.
inline constexpr const char* kSendBusyText = "You must wait until previous send has completed.";
inline constexpr const char* kSaveDialogTitle = "Save PDF file as...";
inline constexpr const char* kSaveDialogFilter = "PDF files (*.pdf)|*.pdf|All files (*.*)|*.*";
inline constexpr const char* kPrintJobTitle = "Quillbox document";
inline constexpr const char* kOcrCancelledText = "Cancelled: no PDF was made";
inline constexpr const char* kNoPasswordsQuestion =
    "Protection is on but no password is set. Make the PDF without protection?";
// "Reading text: page 2 of 5"
std::string readingTextStatus(int page, int count);
std::string cannotCreateText(const std::string& name); // "Cannot create " + name + ". It may be in use."

// Colour (true) or black and white for a run.
bool colourForRun(MakeSender sender, ScannerEvent event, const settings::Options& options);

// Draws the print stamp on page 1 of the writer's selected document: Courier 10 pt, black,
// 30 % transparent, 5 mm from the left edge with its baseline 5 mm below the top edge.
void DrawPrintStamp(pdf::TPDFWriter& writer, const std::string& text);

// The whole run. Never throws for the failures a user can meet: they are shown through
// Prompts and end the run with the commands enabled again.
MakePdfOutcome MakePdf(const MakePdfRequest& request, MakePdfServices& services);

} // namespace qbx::pdfmaking
