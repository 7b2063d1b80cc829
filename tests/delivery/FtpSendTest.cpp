// Send mode's queue and uploader: queued names, the settings, and whole runs against a real FTP
// server on 127.0.0.1.
#include "quillbox/delivery/FtpQueue.h"
#include "quillbox/delivery/FtpUploader.h"
#include "quillbox/settings/PasswordCipher.h"
#include "tests/support/FtpServer.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

using namespace qbx;
using namespace qbx::delivery;
namespace fs = std::filesystem;

namespace {

struct Program {
    test::TempDir dir;
    settings::SettingsFile ini{dir.file("quillbox.ini")};
    FixedClock clock;
    // The fixed clock gives the empty-reference case in CabinetListAndQueuedNames a predictable
    // time-based name.
    Program() { clock.time = {2024, 3, 7, 9, 5, 2}; }
    std::string folder() const { return dir.folder(); }
    // queued() appends a bare file name to this path, so queueFolder's result ends in a separator;
    // the later reads of "send/..." show that the queue is the program folder's "send" subfolder.
    std::string queue() const { return queueFolder(folder()); }
    bool queued(const std::string& name) const { return fs::exists(queue() + name); }
    // Writes `pdf` to tmp.pdf in the program folder, then queues it with the reference, a 0-based
    // cabinet index and the comments. The default content is a minimal PDF header, which the
    // upload test later finds unchanged on the server.
    QueuedDocument send(const std::string& ref, int cabinet, const std::string& comments,
                        const std::string& pdf = "%PDF-1.4 document\n") {
        dir.write("tmp.pdf", pdf);
        return queueDocument(folder(), ini, {ref, cabinet, comments}, clock);
    }
};

// Records what the uploader reports; may cancel at the first progress of a document.
struct Recorder : FtpObserver {
    // Guards log and progressTexts, which the uploader fills while
    // TwoRunsOverOneQueueSendEachDocumentOnce reads progressTexts from another thread.
    std::mutex m;
    std::vector<std::string> log, sent;
    std::vector<std::string> progressTexts;
    // Passed to sendQueue as its cancel flag and set from progress(), so a run can be stopped from
    // inside its own callback.
    std::atomic<bool> cancel{false};
    bool cancelOnProgress = false;
    // Stays -1 until loggedIn is called, so a run that never logs in can be told apart from one
    // that reports 0 documents.
    int documentsAtLogin = -1;

    void logLine(const std::string& l) override {
        std::lock_guard g(m);
        log.push_back(l);
    }
    void loggedIn(int n) override { documentsAtLogin = n; }
    void progress(int i, int n, long long bytes, long long size) override {
        // Cancels only mid-transfer, when bytes is strictly between 0 and size. A report of 0 or
        // of a whole document never cancels. In the cancel case, the 2,000,000-byte document is
        // throttled to 200000 bytes per second, so an early partial report trips the cancel.
        if (cancelOnProgress && bytes > 0 && bytes < size)
            cancel = true;
        std::lock_guard g(m);
        // Each report is stored as "i/n bytes/size". For example, the final report for the second
        // of two documents, 300000 bytes long, is "2/2 300000/300000".
        progressTexts.push_back(std::to_string(i) + "/" + std::to_string(n) + " " +
                                std::to_string(bytes) + "/" + std::to_string(size));
    }
    // Receives the names in their queued form (.txt, .pd_), in the order the files went up.
    void fileSent(const std::string& name) override { sent.push_back(name); }
    std::string joinedLog() {
        std::string s;
        for (auto& l : log)
            s += l + "\n";
        return s;
    }
};

// Nothing of any document is left in the queue: no document, comments or record (a hidden
// file such as the run's lock is no part of a document).
bool allGone(const std::string& queue) {
    // Any entry not starting with '.' makes the result false, even one that belongs to no
    // document. directory_iterator throws if the queue folder does not exist.
    for (const auto& f : fs::directory_iterator(queue))
        if (f.path().filename().string()[0] != '.')
            return false;
    return true;
}

// Sets a plain loopback connection with the test server's own credentials; security, timeouts and
// the retry limit keep their FtpSettings defaults.
FtpSettings serverSettings(const test::FtpServer& server) {
    FtpSettings s;
    s.host = "127.0.0.1";
    s.port = server.port();
    s.user = server.config().user;
    s.password = server.config().password;
    return s;
}

} // namespace

TEST(FtpQueue, CabinetListAndQueuedNames) {
    Program p;
    // No DestName1: the single entry "Default" and an empty cabinet code.
    EXPECT_EQ(cabinetNames(p.ini), std::vector<std::string>{"Default"});
    // With no CustCode and no DestCode set, the name is "000", then the empty cabinet code, then
    // the reference, joined by '~'. The document itself is queued with the .pd_ extension.
    EXPECT_EQ(p.send("Ref", 0, "").baseName, "000~~Ref");
    EXPECT_TRUE(p.queued("000~~Ref.pd_"));
    // LastCabinetNo stores the chosen cabinet 1-based, so index 0 is stored as 1.
    EXPECT_EQ(p.ini.ReadInteger("FTP", "LastCabinetNo", 0), 1);

    p.ini.WriteStrings("FTP", {{"DestName1", "Invoices"},
                               {"DestCode1", "IN"},
                               {"DestName2", "Orders"},
                               {"DestCode2", "OR"},
                               {"DestName3", "Letters"},
                               {"DestName5", "after a gap: not listed"},
                               {"CustCode", "417"}});
    // The listing stops at the first missing DestNameN: DestName4 is absent, so DestName5 is never
    // reached.
    EXPECT_EQ(cabinetNames(p.ini), (std::vector<std::string>{"Invoices", "Orders", "Letters"}));

    // The expected name is CustCode~DestCode~reference, with spaces turned into '_'. For example,
    // "Order 7 B" in cabinet index 1 (Orders, code OR) gives "417~OR~Order_7_B". A blank reference
    // of two spaces still becomes "__" rather than the time name.
    struct Case {
        std::string reference;
        int cabinet;
        std::string expected;
    } cases[] = {
        {"Order 7 B", 1, "417~OR~Order_7_B"},
        {"Invoice 12", 0, "417~IN~Invoice_12"},
        {"x", 2, "417~~x"},            // the third cabinet has no code
        {"", 0, "417~IN~0307_090502"}, // empty reference: mmdd_hhmmss
        {"  ", 0, "417~IN~__"},
    };
    // Every case queues without comments, and LastCabinetNo must follow the cabinet of each case
    // in turn.
    for (const auto& c : cases) {
        const QueuedDocument q = p.send(c.reference, c.cabinet, "");
        EXPECT_EQ(q.baseName, c.expected) << c.reference;
        EXPECT_TRUE(p.queued(c.expected + ".pd_")) << c.reference;
        EXPECT_FALSE(p.queued(c.expected + ".txt")) << "no comments, no .txt";
        EXPECT_EQ(p.ini.ReadInteger("FTP", "LastCabinetNo", 0), c.cabinet + 1);
    }
}

TEST(FtpQueue, ReferencesThatCouldLeaveTheQueueFolderAreRefusedBeforeAnythingIsWritten) {
    Program p;
    p.ini.WriteInteger("FTP", "LastCabinetNo", 3);
    // The refused characters are path separators of either kind, "..", a colon, a newline and
    // wildcards. Each must throw QueueNameError with the "must not hold" wording.
    for (const char* ref : {"../../etc/x", "a/b", "..", "a\\b", "x:y", "new\nline", "a*", "q?"}) {
        try {
            p.send(ref, 0, "note");
            ADD_FAILURE() << ref << " was queued";
        } catch (const QueueNameError& e) {
            EXPECT_NE(std::string(e.what()).find("must not hold"), std::string::npos) << e.what();
        }
    }
    // The refusal comes before the queue folder is even created, and no .pd_ appears in the folder
    // above the program folder either.
    EXPECT_FALSE(fs::exists(p.queue()));
    EXPECT_FALSE(fs::exists(p.dir.path().parent_path() / "x.pd_"));
    EXPECT_EQ(p.ini.ReadInteger("FTP", "LastCabinetNo", 0), 3);
    // A code from the settings file is held to the same rule.
    p.ini.WriteString("FTP", "CustCode", "../up");
    // A CustCode read from the settings file is checked like a reference and is refused the same
    // way.
    EXPECT_THROW(p.send("Ref", 0, ""), QueueNameError);
    // Names of other scripts are fine.
    p.ini.WriteString("FTP", "CustCode", "000");
    // Non-ASCII letters pass through unchanged; only the space becomes '_'.
    EXPECT_EQ(p.send("Größe 3", 0, "").baseName, "000~~Größe_3");
}

TEST(FtpQueue, CommentsMissingSourceAndReplacedDocument) {
    Program p;
    // Comments: one line each, CR dropped, the last line ended.
    p.send("A", 0, "first line\r\nsecond", "one");
    // Each "\r\n" becomes "\n", and a final "\n" is added to the last line.
    EXPECT_EQ(p.dir.read("send/000~~A.txt"), "first line\nsecond\n");
    // Queued again under the same name: the first stays, the second goes beside it.
    EXPECT_EQ(p.send("A", 0, "", "two").baseName, "000~~A (2)");
    EXPECT_EQ(p.dir.read("send/000~~A.pd_"), "one");
    EXPECT_EQ(p.dir.read("send/000~~A (2).pd_"), "two");
    // Without tmp.pdf only the comments are queued.
    fs::remove(p.dir.file("tmp.pdf"));
    // Calls queueDocument directly because send() would write tmp.pdf again.
    const QueuedDocument q = queueDocument(p.folder(), p.ini, {"B", 0, "only this"}, p.clock);
    // The document and comments flags report which of the two parts were actually queued.
    EXPECT_FALSE(q.document);
    EXPECT_TRUE(q.comments);
    EXPECT_FALSE(p.queued("000~~B.pd_"));
    EXPECT_TRUE(p.queued("000~~B.txt"));
}

TEST(FtpQueue, SettingsAndThePasswordStoredEnciphered) {
    Program p;
    // With no keys set, loading gives an empty host, port 21, the user "anonymous" and a retry
    // limit above zero.
    FtpSettings d = loadFtpSettings(p.ini);
    EXPECT_EQ(d.host, "");
    EXPECT_EQ(d.port, 21);
    EXPECT_EQ(d.user, "anonymous");
    EXPECT_GT(d.retryLimit, 0);
    // The Host value carries spaces that are trimmed on load, and RetryLimit 99 comes back capped
    // at 10.
    p.ini.WriteStrings("FTP", {{"Host", " ftp.example.com "},
                               {"Port", "2121"},
                               {"User", "u"},
                               {"Security", "1"},
                               {"RetryLimit", "99"}});
    saveFtpPassword(p.ini, "s3cret pw");
    // The stored value differs from the password, and DecryptPassword recovers the original text.
    EXPECT_NE(p.ini.ReadString("FTP", "Password", ""), "s3cret pw");
    EXPECT_EQ(settings::DecryptPassword(p.ini.ReadString("FTP", "Password", "")), "s3cret pw");
    const FtpSettings s = loadFtpSettings(p.ini);
    EXPECT_EQ(s.host, "ftp.example.com");
    EXPECT_EQ(s.port, 2121);
    EXPECT_EQ(s.user, "u");
    EXPECT_EQ(s.password, "s3cret pw");
    EXPECT_EQ(s.security, 1);
    EXPECT_EQ(s.retryLimit, 10);
    // groupThousands puts a comma every three digits, counted from the right; values under 1000
    // get none.
    EXPECT_EQ(groupThousands(0), "0");
    EXPECT_EQ(groupThousands(999), "999");
    EXPECT_EQ(groupThousands(1000), "1,000");
    EXPECT_EQ(groupThousands(1234567), "1,234,567");
}

TEST(FtpUpload, DocumentsQueuedWhileTheServerWasDownGoWithTheNextConnection) {
    Program p;
    p.send("Invoice 12", 0, "paid\ntwice");
    p.send("Order 7 B", 0, "", std::string(300000, 'x'));
    FtpSettings s;
    s.host = "127.0.0.1";
    // freeTcpPort yields a port with no listener, so the connection is refused; the 2-second
    // timeout keeps a failing connect short.
    s.port = test::freeTcpPort(); // nobody listening
    s.connectTimeoutSeconds = 2;
    Recorder down;
    FtpResult r = sendQueue(s, p.queue(), down, down.cancel);
    // A failed connect leaves all three queued files in place: both documents and the one comments
    // file.
    EXPECT_EQ(r.status, FtpResult::Status::ConnectFailed) << r.message;
    EXPECT_TRUE(p.queued("000~~Invoice_12.pd_"));
    EXPECT_TRUE(p.queued("000~~Invoice_12.txt"));
    EXPECT_TRUE(p.queued("000~~Order_7_B.pd_"));

    // The server opens on the very port that had no listener earlier; serverSettings then replaces
    // s with the server's own credentials.
    test::FtpServer server(p.dir.path() / "server", {.port = s.port});
    s = serverSettings(server);
    Recorder rec;
    r = sendQueue(s, p.queue(), rec, rec.cancel);
    ASSERT_EQ(r.status, FtpResult::Status::Sent) << r.message << "\n" << rec.joinedLog();
    // documentsSent counts the .pd_ files and commentsSent the .txt files: 2 and 1 here.
    EXPECT_EQ(r.documentsSent, 2);
    EXPECT_EQ(r.commentsSent, 1);
    // loggedIn reports how many documents were queued at login time.
    EXPECT_EQ(rec.documentsAtLogin, 2);
    // Each document goes up as .pd_ and is stored as .pb1, so no .pd_ is left on the server.
    EXPECT_EQ(server.file("000~~Invoice_12.pb1"), "%PDF-1.4 document\n");
    EXPECT_EQ(server.file("000~~Order_7_B.pb1"), std::string(300000, 'x'));
    EXPECT_FALSE(server.has("000~~Invoice_12.pd_"));
    // Sent as text: the server stored its own line ends.
    EXPECT_EQ(server.file("000~~Invoice_12.txt"), "paid\ntwice\n");
    EXPECT_TRUE(listQueue(p.queue()).empty());
    EXPECT_TRUE(fs::exists(p.queue())) << "the queue folder stays";

    // Comments first in ASCII, then the documents in binary, each renamed once complete.
    const std::string cmds = server.commands();
    // cmds holds the server's received commands in order, and at() finds the first occurrence of a
    // command.
    const auto at = [&](const std::string& c) { return cmds.find(c); };
    ASSERT_NE(at("TYPE A"), std::string::npos) << cmds;
    const auto binary = cmds.find("TYPE I", at("STOR 000~~Invoice_12.txt"));
    EXPECT_LT(at("TYPE A"), at("STOR 000~~Invoice_12.txt"));
    EXPECT_LT(binary, at("STOR 000~~Invoice_12.pd_"));
    EXPECT_EQ(cmds.find("TYPE A", binary), std::string::npos) << cmds;
    EXPECT_LT(at("STOR 000~~Invoice_12.pd_"), at("RNTO 000~~Invoice_12.pb1"));
    // The first document is renamed before the second is stored, so documents go strictly one
    // after another.
    EXPECT_LT(at("RNTO 000~~Invoice_12.pb1"), at("STOR 000~~Order_7_B.pd_"));
    EXPECT_NE(at("RNTO 000~~Order_7_B.pb1"), std::string::npos);

    // The log shows both sides but never the password.
    const std::string log = rec.joinedLog();
    // The log holds both the client's commands and the server's replies (230 is the login reply),
    // with the password masked as asterisks.
    EXPECT_NE(log.find("USER scanner"), std::string::npos) << log;
    EXPECT_NE(log.find("PASS ********"), std::string::npos) << log;
    EXPECT_NE(log.find("230"), std::string::npos) << log;
    EXPECT_EQ(log.find(s.password), std::string::npos) << log;
    ASSERT_FALSE(rec.progressTexts.empty());
    EXPECT_EQ(rec.progressTexts.back(), "2/2 300000/300000");
    // The comments file is reported before its own document.
    EXPECT_EQ(rec.sent, (std::vector<std::string>{"000~~Invoice_12.txt", "000~~Invoice_12.pd_",
                                                  "000~~Order_7_B.pd_"}));
}

TEST(FtpUpload, FailuresLeaveTheQueueIntact) {
    struct Case {
        const char* what;
        std::string password; // the client's
        // This is the server's upload throttle; the cancel case uses it so that the transfer is
        // still partway through when the cancel is set.
        long bytesPerSecond;  // the server's upload speed
        // The rename-refused case differs from the others only by the missing 'f'.
        std::string perm;     // the server's rights
        bool cancelOnProgress;
        FtpResult::Status status;
        const char* message;
        bool commentsGone; // the comments went before the failure
    } cases[] = {
        {"wrong password", "wrong", 0, "elradfmwMT", false, FtpResult::Status::LoginRefused,
         "refused the login of \"scanner\": check the user name and password", false},
        {"cancel mid-upload", "pa55word", 200000, "elradfmwMT", true, FtpResult::Status::Cancelled,
         "cancelled", true},
        // Uploaded but not renamed: not known complete on the server, so it stays queued.
        {"rename refused", "pa55word", 0, "elradmwMT", false, FtpResult::Status::Failed, "failed",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Program p;
        // "One" is 2,000,000 bytes with comments; "Two" is a small document without comments.
        p.send("One", 0, "a comment", std::string(2'000'000, 'y'));
        p.send("Two", 0, "");
        test::FtpServer server(p.dir.path() / "server",
                               {.bytesPerSecond = c.bytesPerSecond, .perm = c.perm});
        FtpSettings s = serverSettings(server);
        s.password = c.password;
        Recorder rec;
        rec.cancelOnProgress = c.cancelOnProgress;
        const FtpResult r = sendQueue(s, p.queue(), rec, rec.cancel);
        EXPECT_EQ(r.status, c.status) << r.message;
        EXPECT_NE(r.message.find(c.message), std::string::npos) << r.message;
        // Every failure message says the documents stay queued and never contains the password.
        EXPECT_NE(r.message.find("queued"), std::string::npos) << r.message;
        EXPECT_EQ(r.message.find("pa55word"), std::string::npos);
        EXPECT_TRUE(p.queued("000~~One.pd_"));
        EXPECT_TRUE(p.queued("000~~Two.pd_"));
        // One.txt is gone exactly when the comments went up before the failure: it stays after a
        // refused login, and is gone after a cancel or a refused rename.
        EXPECT_EQ(p.queued("000~~One.txt"), !c.commentsGone);
        EXPECT_FALSE(server.has("000~~One.pb1"));
        EXPECT_FALSE(server.has("000~~Two.pb1"));
    }
}

// A document queued or sent under a name that is taken gets the next free " (n)" name, its
// comments with it: nothing on the server or in the queue is replaced.
TEST(FtpUpload, DocumentsWithOneReferenceEachArriveWholeUnderTheirOwnName) {
    Program p;
    test::FtpServer server(p.dir.path() / "server");
    // An earlier send left 000~~A on the server.
    std::ofstream(server.root() + "/000~~A.pb1") << "earlier";
    std::ofstream(server.root() + "/000~~A.txt") << "earlier note\n";
    // Queue-time naming looks only at the queue, so the first document gets the plain name even
    // though the server already has it.
    EXPECT_EQ(p.send("A", 0, "second note", "second").baseName, "000~~A");
    EXPECT_EQ(p.send("A", 0, "", "third").baseName, "000~~A (2)");
    EXPECT_EQ(p.send("A", 0, "fourth note", "fourth").baseName, "000~~A (3)");
    EXPECT_EQ(p.dir.read("send/000~~A.pd_"), "second");
    EXPECT_EQ(p.dir.read("send/000~~A (3).txt"), "fourth note\n");

    Recorder rec;
    const FtpResult r = sendQueue(serverSettings(server), p.queue(), rec, rec.cancel);
    ASSERT_EQ(r.status, FtpResult::Status::Sent) << r.message << "\n" << rec.joinedLog();
    // At upload, each name taken on the server moves to the next free one. Queued A becomes A (2)
    // together with its comments, queued A (2) becomes A (3), and queued A (3) finds (3) now taken
    // and becomes A (4) with its comments.
    const std::pair<const char*, const char*> expected[] = {
        {"000~~A.pb1", "earlier"},           {"000~~A.txt", "earlier note\n"},
        {"000~~A (2).pb1", "second"},        {"000~~A (2).txt", "second note\n"},
        {"000~~A (3).pb1", "third"},         {"000~~A (4).pb1", "fourth"},
        {"000~~A (4).txt", "fourth note\n"},
    };
    for (const auto& [name, content] : expected)
        EXPECT_EQ(server.file(name), content) << name;
    // The third document had no comments, so no A (3).txt exists.
    EXPECT_FALSE(server.has("000~~A (3).txt"));
    EXPECT_TRUE(allGone(p.queue()));
}

TEST(FtpUpload, ARefusedDocumentDoesNotHoldUpTheOthersAndGoesLaterWithItsComments) {
    Program p;
    test::FtpServer server(p.dir.path() / "server");
    p.send("A", 0, "note A", "doc A");
    p.send("B", 0, "note B", "doc B");
    p.send("C", 0, "", "doc C");
    // deny makes the server refuse the listed names; the result message must carry both that name
    // and the 550 reply.
    server.deny({"000~~A.pd_"});
    Recorder rec;
    FtpResult r = sendQueue(serverSettings(server), p.queue(), rec, rec.cancel);
    // The refusal fails the run, yet B, C and A's comments still arrive, and only A's document
    // stays queued.
    EXPECT_NE(r.status, FtpResult::Status::Sent);
    EXPECT_NE(r.message.find("000~~A.pd_"), std::string::npos) << r.message;
    EXPECT_NE(r.message.find("550"), std::string::npos) << "the server's reason: " << r.message;
    EXPECT_EQ(server.file("000~~B.pb1"), "doc B");
    EXPECT_EQ(server.file("000~~B.txt"), "note B\n");
    EXPECT_EQ(server.file("000~~C.pb1"), "doc C");
    EXPECT_EQ(server.file("000~~A.txt"), "note A\n");
    EXPECT_FALSE(server.has("000~~A.pb1"));
    EXPECT_TRUE(p.queued("000~~A.pd_"));
    EXPECT_EQ(listQueue(p.queue()).documents.size(), 1u);

    // Taken again later: beside its comments, under their name, although that name is now
    // taken on the server (by them).
    server.deny({});
    r = sendQueue(serverSettings(server), p.queue(), rec, rec.cancel);
    ASSERT_EQ(r.status, FtpResult::Status::Sent) << r.message;
    EXPECT_EQ(server.file("000~~A.pb1"), "doc A");
    EXPECT_FALSE(server.has("000~~A (2).pb1"));
    EXPECT_FALSE(server.has("000~~A (2).txt"));
    EXPECT_TRUE(allGone(p.queue()));

    // Comments refused: their document waits with them.
    p.send("D", 0, "note D", "doc D");
    p.send("E", 0, "", "doc E");
    // The pattern refuses D's comments. D's document is then never sent and both of D's files stay
    // queued, while E goes up.
    server.deny({"*D.txt"});
    r = sendQueue(serverSettings(server), p.queue(), rec, rec.cancel);
    EXPECT_NE(r.status, FtpResult::Status::Sent);
    EXPECT_NE(r.message.find("000~~D.txt"), std::string::npos) << r.message;
    EXPECT_FALSE(server.has("000~~D.pb1"));
    EXPECT_TRUE(server.has("000~~E.pb1"));
    EXPECT_TRUE(p.queued("000~~D.pd_"));
    EXPECT_TRUE(p.queued("000~~D.txt"));
}

// A Port or Security that is there but is not one of its values is not taken for the default:
// nothing reaches the server, and the message names the key.
TEST(FtpQueue, AnUnknownSecurityOrABadPortSendsNothingAndNamesTheKey) {
    Program p;
    test::FtpServer server(p.dir.path() / "server");
    p.send("Ref", 0, "note");
    // Each case makes one key invalid: an unlisted or empty Security; a Port that is non-numeric,
    // empty or has trailing text; or a Port of 0 or 70000, both outside the TCP port range.
    const std::pair<const char*, const char*> cases[] = {
        {"Security", "2"}, {"Security", "-1"}, {"Security", "tls"},
        {"Security", ""},  {"Port", "abc"},    {"Port", ""},
        {"Port", "21x"},   {"Port", "0"},      {"Port", "70000"},
    };
    for (const auto& [key, value] : cases) {
        SCOPED_TRACE(std::string(key) + "=" + value);
        // Every iteration first resets all keys to good values, so exactly one key is bad in each
        // case.
        p.ini.WriteStrings("FTP", {{"Host", "127.0.0.1"},
                                   {"Port", std::to_string(server.port())},
                                   {"User", server.config().user},
                                   {"Security", "0"}});
        saveFtpPassword(p.ini, server.config().password);
        p.ini.WriteString("FTP", key, value);
        Recorder rec;
        const FtpResult r = sendQueue(loadFtpSettings(p.ini), p.queue(), rec, rec.cancel);
        EXPECT_NE(r.status, FtpResult::Status::Sent);
        EXPECT_NE(r.message.find(std::string(key) + "=" + value + " in section [FTP]"),
                  std::string::npos)
            << r.message;
        // The server recorded no command at all: loading or sending stopped before any connection.
        EXPECT_EQ(server.commands(), "") << "no connection at all";
        EXPECT_TRUE(p.queued("000~~Ref.pd_"));
        EXPECT_TRUE(p.queued("000~~Ref.txt"));
    }
}

// The window and quillbox-cli send over one queue at the same time: the second run leaves the
// queue to the first, so no document goes twice.
TEST(FtpUpload, TwoRunsOverOneQueueSendEachDocumentOnce) {
    Program p;
    // At 100000 bytes per second the 400000-byte upload takes about four seconds, leaving the
    // second run time to start while the first is still uploading.
    test::FtpServer server(p.dir.path() / "server", {.bytesPerSecond = 100000});
    p.send("Big", 0, "", std::string(400000, 'b'));
    Recorder first, second;
    FtpResult firstResult;
    std::thread run(
        [&] { firstResult = sendQueue(serverSettings(server), p.queue(), first, first.cancel); });
    // Returns true once the first run has reported any progress. It reads under first.m because
    // progress() writes from the other thread.
    const auto started = [&] {
        std::lock_guard g(first.m);
        return !first.progressTexts.empty();
    };
    // Waits at most 1000 × 10 ms for the first run to start uploading.
    for (int i = 0; i < 1000 && !started(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const FtpResult r = sendQueue(serverSettings(server), p.queue(), second, second.cancel);
    run.join();
    EXPECT_NE(r.status, FtpResult::Status::Sent) << "the second run sent nothing";
    EXPECT_NE(r.message.find("Another run"), std::string::npos) << r.message;
    EXPECT_EQ(firstResult.status, FtpResult::Status::Sent) << firstResult.message;
    const std::string cmds = server.commands();
    // The first and last STOR are at the same position, so exactly one STOR was sent.
    EXPECT_EQ(cmds.find("STOR"), cmds.rfind("STOR")) << cmds;
    EXPECT_EQ(server.file("000~~Big.pb1"), std::string(400000, 'b'));
    EXPECT_TRUE(allGone(p.queue()));
}
