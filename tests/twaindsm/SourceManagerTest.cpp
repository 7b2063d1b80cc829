/*
 * Exercises SourceManager as a TWAIN source manager and source over a ScriptedLayer of SANE
 * devices. Harness plays the application: every call goes through entry() with its identity, and a
 * proxy window collects what the source posts. Messages wait in a mutex-guarded deque and wake a
 * BlockingPump, and nextEvent hands each one back with MSG_PROCESSEVENT. Tests follow the TWAIN
 * order: openManager, openSource, capability sets, enable, batch or transfer, closeSource. Between
 * steps the ScriptedScanner's option values and call log show what reached the device.
 */
#include "ScriptedDevice.h"

#include "quillbox/scanning/MessagePump.h"
#include "quillbox/scanning/TwainMemory.h"
#include "tests/support/TempDir.h"
#include "twaindsm/SourceManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace qbx::twaindsm {
namespace {

using qbx::scanning::twainAlloc;
using qbx::scanning::twainFree;
using qbx::scanning::twainLock;
using test::ScriptedLayer;
using test::ScriptedScanner;

// Plays the user. It keeps the callbacks the source gives it, so a test can press Scan, close the
// dialog or cancel the indicator. selectSource returns the preset choice, where -1 means
// cancelled.
struct FakeUi : SourceUi {
    int choice = -1;
    std::function<void()> scan, closed;
    bool shown = false;
    int selectSource(const std::vector<std::string>&, int) override { return choice; }
    bool showSourceDialog(const std::string&, Device&, std::function<void()> s,
                          std::function<void()> c) override {
        scan = std::move(s);
        closed = std::move(c);
        shown = true;
        return true;
    }
    void setScanning(bool) override {}
    void hideSourceDialog() override { shown = false; }
    std::function<void()> cancel;
    std::vector<int> progress;
    bool progressShown = false;
    void showProgress(const std::string&, std::function<void()> c) override {
        cancel = std::move(c);
        progressShown = true;
    }
    // Records the page count of each progress update, in order.
    void setProgress(int pages) override { progress.push_back(pages); }
    void hideProgress() override { progressShown = false; }
};

OptionInfo strings(std::vector<std::string> list) {
    OptionInfo o;
    o.type = SANE_TYPE_STRING;
    o.strings = std::move(list);
    return o;
}
// A numeric option limited to a list of values; its type is left at OptionInfo's default.
OptionInfo numbers(std::vector<double> list) {
    OptionInfo o;
    o.numbers = std::move(list);
    return o;
}

// Drives the manager as TScanner does, with a mailbox for what the source posts.
class Harness {
public:
    // The layer pointer is kept after the manager takes ownership, so tests can add scanners
    // later. When uiAvailable is false the UI provider returns nullptr, which stands for a process
    // without a GUI.
    Harness() {
        auto l = std::make_unique<ScriptedLayer>();
        layer = l.get();
        dsm = std::make_unique<SourceManager>(
            std::move(l), [this] { return uiAvailable ? &ui : nullptr; }, dir.file("default"));
        proxy.Magic = kProxyWindowMagic;
        proxy.Enabled = 1;
        proxy.Context = this;
        // Guarded by the mutex because a post may come from a thread other than the one in
        // nextEvent. The wake follows the push, so a waiter always finds the message.
        proxy.PostMessage = [](void* c, TW_UINT16 m) {
            auto* h = static_cast<Harness*>(c);
            {
                std::lock_guard lock(h->mutex);
                h->posted.push_back(m);
            }
            h->pump.wake();
        };
        proxy.WaitMessage = [](void* c) {
            return static_cast<int>(static_cast<Harness*>(c)->pump.wait());
        };
        proxy.Wake = [](void* c) { static_cast<Harness*>(c)->pump.wake(); };
    }

    void addScanner(const std::string& device, const std::string& model, ScriptedScanner& s) {
        layer->list.push_back({device, "Noname", model, "flatbed scanner"});
        layer->scanners[device] = &s;
    }

    // Every call carries the same application identity.
    TW_UINT16 call(TW_IDENTITY* dest, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, void* data) {
        return dsm->entry(&app, dest, dg, dat, msg, data);
    }
    // A null destination reads the manager's condition code; a source identity reads that
    // source's.
    TW_UINT16 condition(TW_IDENTITY* dest = nullptr) {
        TW_STATUS st{};
        call(dest, DG_CONTROL, DAT_STATUS, MSG_GET, &st);
        return st.ConditionCode;
    }
    void openManager() {
        ASSERT_EQ(call(nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &proxy), TWRC_SUCCESS);
    }
    // The identity is reset so the manager fills in Id and the other fields. At most 33 bytes of
    // the name are copied.
    TW_UINT16 openSource(const std::string& name) {
        source = TW_IDENTITY{};
        std::strncpy(source.ProductName, name.c_str(), 33);
        return call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &source);
    }
    // Sends one value in a TW_ONEVALUE container and frees the container here once the call
    // returns.
    TW_UINT16 setCap(TW_UINT16 cap, TW_UINT16 type, TW_UINT32 item) {
        TW_CAPABILITY c{cap, TWON_ONEVALUE, twainAlloc(sizeof(TW_ONEVALUE))};
        auto* one = static_cast<TW_ONEVALUE*>(twainLock(c.hContainer));
        one->ItemType = type;
        one->Item = item;
        const TW_UINT16 rc = call(&source, DG_CONTROL, DAT_CAPABILITY, MSG_SET, &c);
        twainFree(c.hContainer);
        return rc;
    }
    TW_UINT16 enable(bool showUI) {
        // 0xFFFF is the TW_BOOL true for ShowUI and ModalUI. The struct is kept in ui16 because
        // MSG_DISABLEDS sends the same one back.
        ui16 = TW_USERINTERFACE{static_cast<TW_BOOL>(showUI ? 0xFFFF : 0), 0xFFFF, &proxy};
        return call(&source, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui16);
    }
    // The next message the source posts, offered back with MSG_PROCESSEVENT.
    TW_UINT16 nextEvent() {
        // The mutex is held only while a message is taken off the queue and offered back. Waiting
        // happens outside it, so a post from another thread can get in. Each message must be
        // claimed as TWRC_DSEVENT, and the result is the message the source turned it into, such
        // as MSG_XFERREADY or MSG_CLOSEDSREQ.
        for (;;) {
            {
                std::lock_guard lock(mutex);
                if (!posted.empty()) {
                    TW_PROXYMSG m{&proxy, posted.front()};
                    posted.pop_front();
                    TW_EVENT ev{&m, MSG_NULL};
                    EXPECT_EQ(call(&source, DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &ev),
                              TWRC_DSEVENT);
                    return ev.TWMessage;
                }
            }
            pump.wait();
        }
    }

    // condition is read only when the transfer fails, so it stays 0 otherwise. count is the
    // pending count MSG_ENDXFER reports.
    struct Transfer {
        TW_UINT16 rc;
        TW_HANDLE dib = nullptr;
        TW_IMAGEINFO info{};
        TW_UINT16 condition = 0;
        TW_UINT16 count = 0;
    };
    // MSG_ENDXFER is sent even after a failed transfer, since that call reports whether more pages
    // follow.
    Transfer transfer() {
        Transfer t;
        EXPECT_EQ(call(&source, DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &t.info), TWRC_SUCCESS);
        t.rc = call(&source, DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &t.dib);
        if (t.rc == TWRC_FAILURE)
            t.condition = condition(&source);
        TW_PENDINGXFERS p{};
        EXPECT_EQ(call(&source, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &p), TWRC_SUCCESS);
        t.count = p.Count;
        return t;
    }
    // All transfers of a batch until Count 0.
    std::vector<Transfer> batch() {
        std::vector<Transfer> all;
        EXPECT_EQ(nextEvent(), MSG_XFERREADY);
        do
            all.push_back(transfer());
        while (all.back().count != 0 && all.size() < 50);
        return all;
    }
    // The disable result is not checked: some tests have already disabled the source or never
    // enabled it.
    void closeSource() {
        call(&source, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui16);
        EXPECT_EQ(call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &source), TWRC_SUCCESS);
    }

    test::TempDir dir;
    ScriptedLayer* layer = nullptr;
    std::unique_ptr<SourceManager> dsm;
    FakeUi ui;
    bool uiAvailable = true;
    TW_IDENTITY app{};
    TW_IDENTITY source{};
    TW_USERINTERFACE ui16{};
    TW_PROXYWINDOW proxy{};
    std::mutex mutex;
    std::deque<TW_UINT16> posted;
    scanning::BlockingPump pump;
};

// Names are cut to 33 bytes, and a repeated name gets " (2)" inside that limit: 29 m plus " (2)"
// is 33 bytes. Thirty-two a's plus a two-byte é would be 34 bytes, and cutting at 33 would split
// the é, so the name stops at 32. An empty model falls back to the device name.
TEST(ProductNames, TruncatedTo33BytesAndUnique) {
    const std::string longModel(40, 'm');
    const auto names =
        SourceManager::productNames({{"test:0", "", "frontend-tester", ""},
                                     {"test:1", "", "frontend-tester", ""},
                                     {"x:0", "", longModel, ""},
                                     {"x:1", "", longModel, ""},
                                     {"u:0", "", std::string(32, 'a') + "\xC3\xA9", ""},
                                     {"net:host:dev", "", "", ""}});
    EXPECT_EQ(names[0], "frontend-tester");
    EXPECT_EQ(names[1], "frontend-tester (2)");
    EXPECT_EQ(names[2], std::string(33, 'm'));
    EXPECT_EQ(names[3], std::string(29, 'm') + " (2)");
    EXPECT_EQ(names[4], std::string(32, 'a')); // never half a character
    EXPECT_EQ(names[5], "net:host:dev");
    for (const auto& n : names)
        EXPECT_LE(n.size(), 33u);
}

TEST(SourceManagerIdentity, ListsSourcesAndRemembersTheChosenDefault) {
    ScriptedScanner a, b;
    Harness h;
    h.addScanner("a:0", "Alpha", a);
    h.addScanner("b:0", "Beta", b);
    h.openManager();
    TW_IDENTITY id{};
    std::vector<std::string> listed;
    // GETFIRST then GETNEXT until ENDOFLIST, in the layer's order.
    for (TW_UINT16 rc = h.call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST, &id);
         rc == TWRC_SUCCESS; rc = h.call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETNEXT, &id))
        listed.push_back(id.ProductName);
    EXPECT_EQ(listed, (std::vector<std::string>{"Alpha", "Beta"}));
    EXPECT_EQ(h.call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETNEXT, &id), TWRC_ENDOFLIST);
    // A GETNEXT past the end leaves id as the last source listed.
    EXPECT_STREQ(id.Manufacturer, "Noname");

    ASSERT_EQ(h.call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETDEFAULT, &id), TWRC_SUCCESS);
    EXPECT_STREQ(id.ProductName, "Alpha"); // nothing remembered: the first

    // Choosing row 1 returns Beta and stores it as the default. A choice of -1 returns
    // TWRC_CANCEL.
    h.ui.choice = 1;
    ASSERT_EQ(h.call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_USERSELECT, &id), TWRC_SUCCESS);
    EXPECT_STREQ(id.ProductName, "Beta");
    h.ui.choice = -1;
    EXPECT_EQ(h.call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_USERSELECT, &id), TWRC_CANCEL);

    // A new run finds the remembered default.
    Harness again;
    // A second manager reads the default file the first one wrote. The layer copy is taken before
    // the assignment destroys the manager that owns again.layer.
    again.layer->list = h.layer->list;
    again.layer->scanners = h.layer->scanners;
    again.dsm = std::make_unique<SourceManager>(std::make_unique<ScriptedLayer>(*again.layer),
                                                nullptr, h.dir.file("default"));
    again.openManager();
    ASSERT_EQ(again.call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETDEFAULT, &id), TWRC_SUCCESS);
    EXPECT_STREQ(id.ProductName, "Beta");
}

// With no devices there is nothing to list, no default (TWCC_NODS) and nothing for the user to
// pick.
TEST(SourceManagerIdentity, NoSourcesNoDefault) {
    Harness h;
    h.openManager();
    TW_IDENTITY id{};
    EXPECT_EQ(h.call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST, &id), TWRC_ENDOFLIST);
    EXPECT_EQ(h.call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETDEFAULT, &id), TWRC_FAILURE);
    EXPECT_EQ(h.condition(), TWCC_NODS);
    EXPECT_EQ(h.call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_USERSELECT, &id), TWRC_FAILURE);
}

TEST(SourceManagerOpen, OpenFailuresBecomeConditionCodes) {
    const std::pair<SANE_Status, TW_UINT16> cases[] = {
        {SANE_STATUS_DEVICE_BUSY, TWCC_MAXCONNECTIONS},
        {SANE_STATUS_ACCESS_DENIED, TWCC_DENIED},
        {SANE_STATUS_IO_ERROR, TWCC_CHECKDEVICEONLINE}};
    // A fresh Harness per case, so each open failure is the manager's first. A name no device has
    // gives TWCC_NODS.
    for (const auto& [status, cc] : cases) {
        ScriptedScanner s;
        s.openStatus = status;
        Harness h;
        h.addScanner("a:0", "Alpha", s);
        h.openManager();
        EXPECT_EQ(h.openSource("Alpha"), TWRC_FAILURE);
        EXPECT_EQ(h.condition(), cc) << sane_strstatus(status);
    }
    Harness h;
    h.openManager();
    EXPECT_EQ(h.openSource("Nobody"), TWRC_FAILURE);
    EXPECT_EQ(h.condition(), TWCC_NODS);
}

// A scanner with mode, depth, resolution and source lists, opened fresh for each test. scanner is
// declared before h, so it outlives the manager that points at it. TearDown also checks that
// closing the source closed the device.
class SourceSession : public ::testing::Test {
protected:
    void SetUp() override {
        scanner.options["mode"] = strings({"Lineart", "Gray", "Color"});
        scanner.options["depth"] = numbers({1, 8});
        scanner.options["resolution"] = numbers({75, 150, 300, 600});
        scanner.options["source"] = strings({"Flatbed", "ADF"});
        scanner.strings = {{"mode", "Gray"}, {"source", "Flatbed"}};
        scanner.numbers = {{"resolution", 150}, {"depth", 8}};
        h.addScanner("s:0", "Scanner", scanner);
        h.openManager();
        ASSERT_EQ(h.openSource("scanner"), TWRC_SUCCESS); // letter case does not matter
        const TW_UINT32 id = h.source.Id;                 // packed: no reference to the field
        EXPECT_NE(id, 0u);
        EXPECT_STREQ(h.source.ProductName, "Scanner");
    }
    void TearDown() override {
        h.closeSource();
        EXPECT_FALSE(scanner.open);
    }
    ScriptedScanner scanner;
    Harness h;
};

// BW selects Lineart. RGB then 24 bits selects Color at a depth of 8 per sample. The 200 dpi asked
// for becomes 150, since |200-150| = 50 beats |300-200| = 100. The feeder flag switches source
// between ADF and Flatbed.
TEST_F(SourceSession, CapabilitiesSetScannerOptions) {
    EXPECT_EQ(h.setCap(ICAP_XFERMECH, TWTY_UINT16, TWSX_NATIVE), TWRC_SUCCESS);
    EXPECT_EQ(h.setCap(CAP_XFERCOUNT, TWTY_INT16, 0xFFFF), TWRC_SUCCESS);
    EXPECT_EQ(h.setCap(ICAP_UNITS, TWTY_UINT16, TWUN_INCHES), TWRC_SUCCESS);
    EXPECT_EQ(h.setCap(ICAP_XRESOLUTION, TWTY_FIX32, 200), TWRC_SUCCESS);
    EXPECT_EQ(h.setCap(ICAP_PIXELTYPE, TWTY_UINT16, TWPT_BW), TWRC_SUCCESS);
    EXPECT_EQ(scanner.strings["mode"], "Lineart");
    EXPECT_EQ(h.setCap(ICAP_PIXELTYPE, TWTY_UINT16, TWPT_RGB), TWRC_SUCCESS);
    EXPECT_EQ(h.setCap(ICAP_BITDEPTH, TWTY_UINT16, 24), TWRC_SUCCESS);
    EXPECT_EQ(scanner.strings["mode"], "Color");
    EXPECT_EQ(scanner.numbers["depth"], 8);
    EXPECT_EQ(scanner.numbers["resolution"], 150); // nearest the scanner has
    EXPECT_EQ(h.setCap(CAP_FEEDERENABLED, TWTY_BOOL, 1), TWRC_SUCCESS);
    EXPECT_EQ(scanner.strings["source"], "ADF");
    EXPECT_EQ(h.setCap(CAP_FEEDERENABLED, TWTY_BOOL, 0), TWRC_SUCCESS);
    EXPECT_EQ(scanner.strings["source"], "Flatbed");
    EXPECT_EQ(h.setCap(CAP_INDICATORS, TWTY_BOOL, 1), TWRC_SUCCESS);
    EXPECT_EQ(h.setCap(CAP_FEEDERORDER, TWTY_UINT16, TWFO_FIRSTPAGEFIRST), TWRC_SUCCESS);

    // Refused values.
    EXPECT_EQ(h.setCap(ICAP_XFERMECH, TWTY_UINT16, 2), TWRC_FAILURE);
    EXPECT_EQ(h.condition(&h.source), TWCC_BADVALUE);
    EXPECT_EQ(h.setCap(0x1234, TWTY_UINT16, 0), TWRC_FAILURE);
    EXPECT_EQ(h.condition(&h.source), TWCC_CAPUNSUPPORTED);
}

// No Lineart mode means black and white becomes Gray at depth 1. With no source option there is no
// feeder, so only switching it off succeeds.
TEST(SourceCapabilities, OneBitGreyWhenThereIsNoLineArtAndNoFeeder) {
    ScriptedScanner s;
    s.options["mode"] = strings({"Gray", "Color"});
    s.options["depth"] = numbers({1, 8, 16});
    s.strings["mode"] = "Color";
    Harness h;
    h.addScanner("s:0", "Scanner", s);
    h.openManager();
    ASSERT_EQ(h.openSource("Scanner"), TWRC_SUCCESS);
    EXPECT_EQ(h.setCap(ICAP_PIXELTYPE, TWTY_UINT16, TWPT_BW), TWRC_SUCCESS);
    EXPECT_EQ(s.strings["mode"], "Gray");
    EXPECT_EQ(s.numbers["depth"], 1);
    EXPECT_EQ(h.setCap(CAP_FEEDERENABLED, TWTY_BOOL, 1), TWRC_FAILURE);
    EXPECT_EQ(h.setCap(CAP_FEEDERENABLED, TWTY_BOOL, 0), TWRC_SUCCESS);
    h.closeSource();
}

// Three pages, then the fourth start returns NO_DOCS. The count stays 0xFFFF (more to come, number
// unknown) until the last page, which gets 0.
TEST_F(SourceSession, FeederBatchCountsUntilTheFeederIsEmpty) {
    scanner.strings["source"] = "ADF";
    for (int i = 0; i < 3; ++i)
        scanner.pages.push_back(test::page(SANE_FRAME_GRAY, 8, 5, 3));
    scanner.pages[1].data[0] = 99; // tells the pages apart
    ASSERT_EQ(h.enable(false), TWRC_SUCCESS);
    const auto all = h.batch();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].count, 0xFFFF);
    EXPECT_EQ(all[1].count, 0xFFFF);
    EXPECT_EQ(all[2].count, 0);
    for (const auto& t : all) {
        ASSERT_EQ(t.rc, TWRC_XFERDONE);
        EXPECT_EQ(static_cast<int>(t.info.ImageWidth), 5);
        EXPECT_EQ(t.info.XResolution.Whole, 150);
    }
    // Page two's first byte is the first pixel of its top row: the last row of the DIB.
    const auto* second = static_cast<unsigned char*>(twainLock(all[1].dib));
    // Rows of 5 pixels are padded to 8 bytes and stored bottom-up. The top row of three is
    // therefore at 8 * 2, after the 40-byte header and the 1024-byte palette.
    EXPECT_EQ(second[40 + 1024 + 8 * 2], 99);
    for (const auto& t : all)
        twainFree(t.dib);
}

// Without a feeder, one enable gives one page even though two are scripted.
TEST_F(SourceSession, FlatbedDeliversOnePage) {
    scanner.pages = {test::page(SANE_FRAME_GRAY, 8, 4, 4), test::page(SANE_FRAME_GRAY, 8, 4, 4)};
    ASSERT_EQ(h.enable(false), TWRC_SUCCESS);
    const auto all = h.batch();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].count, 0);
    twainFree(all[0].dib);
}

// MSG_RESET drops the rest of the batch: the count becomes 0, the device is cancelled, and a
// further transfer is out of sequence.
TEST_F(SourceSession, ResetStopsTheBatch) {
    scanner.strings["source"] = "ADF";
    for (int i = 0; i < 5; ++i)
        scanner.pages.push_back(test::page(SANE_FRAME_GRAY, 8, 4, 4));
    ASSERT_EQ(h.enable(false), TWRC_SUCCESS);
    EXPECT_EQ(h.nextEvent(), MSG_XFERREADY);
    auto first = h.transfer();
    EXPECT_EQ(first.count, 0xFFFF);
    TW_PENDINGXFERS p{};
    EXPECT_EQ(h.call(&h.source, DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &p), TWRC_SUCCESS);
    EXPECT_EQ(p.Count, 0);
    EXPECT_GE(scanner.cancels, 1);
    TW_HANDLE dib = nullptr;
    EXPECT_EQ(h.call(&h.source, DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &dib), TWRC_FAILURE);
    EXPECT_EQ(h.condition(&h.source), TWCC_SEQERROR);
    twainFree(first.dib);
}

struct FailureCase {
    const char* name;
    SANE_Status status;
    // True: the first start returns status; false: the read fails 20 bytes into the first page.
    bool atStart; // fails at sane_start of the first page instead of mid-page
    TW_UINT16 rc;
    TW_UINT16 condition;
};

class SourceFailures : public SourceSession, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(SourceFailures, BecomeTransferResults) {
    const FailureCase& c = GetParam();
    scanner.strings["source"] = "ADF";
    scanner.pages = {test::page(SANE_FRAME_GRAY, 8, 8, 8), test::page(SANE_FRAME_GRAY, 8, 8, 8)};
    // With no pages left, the first start() returns endStatus, which here is the failing status.
    if (c.atStart) {
        scanner.pages.clear();
        scanner.endStatus = c.status;
    } else {
        // 20 of the page's 64 bytes arrive before the read fails.
        scanner.pages[0].failAfter = 20; // in the middle of the first page
        scanner.pages[0].failStatus = c.status;
    }
    ASSERT_EQ(h.enable(false), TWRC_SUCCESS);
    const auto all = h.batch();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].rc, c.rc);
    EXPECT_EQ(all[0].dib, nullptr);
    EXPECT_EQ(all[0].condition, c.condition);
    EXPECT_EQ(all[0].count, 0);
}

// A cancelled read becomes TWRC_CANCEL with condition 0, since transfer() reads the condition only
// on failure. Failures at start map to the manager's own condition codes.
INSTANTIATE_TEST_SUITE_P(
    Sane, SourceFailures,
    ::testing::Values(
        FailureCase{"ReadError", SANE_STATUS_IO_ERROR, false, TWRC_FAILURE, TWCC_OPERATIONERROR},
        FailureCase{"Jam", SANE_STATUS_JAMMED, false, TWRC_FAILURE, TWCC_PAPERJAM},
        FailureCase{"Cancel", SANE_STATUS_CANCELLED, false, TWRC_CANCEL, TWCC_SUCCESS},
        FailureCase{"EmptyFeeder", SANE_STATUS_NO_DOCS, true, TWRC_FAILURE, TWCC_QBX_NOPAPER},
        FailureCase{"CoverOpen", SANE_STATUS_COVER_OPEN, true, TWRC_FAILURE, TWCC_QBX_COVEROPEN}),
    [](const auto& info) { return std::string(info.param.name); });

// After one delivered page the user cancels on the indicator. The remaining transfers end in
// TWRC_CANCEL before the six pages are used up. The first progress update reports one page.
TEST_F(SourceSession, IndicatorCancelsAFeederBatchAfterDeliveredPages) {
    scanner.strings["source"] = "ADF";
    for (int i = 0; i < 6; ++i)
        scanner.pages.push_back(test::page(SANE_FRAME_GRAY, 8, 4, 4));
    ASSERT_EQ(h.setCap(CAP_INDICATORS, TWTY_BOOL, 1), TWRC_SUCCESS);
    ASSERT_EQ(h.enable(false), TWRC_SUCCESS);
    ASSERT_TRUE(h.ui.progressShown);
    EXPECT_EQ(h.nextEvent(), MSG_XFERREADY);
    auto first = h.transfer();
    ASSERT_EQ(first.rc, TWRC_XFERDONE);
    twainFree(first.dib);
    h.ui.cancel(); // the user presses Cancel on the indicator
    std::vector<TW_UINT16> rcs;
    for (auto t = h.transfer();; t = h.transfer()) {
        rcs.push_back(t.rc);
        twainFree(t.dib);
        if (t.count == 0)
            break;
    }
    EXPECT_EQ(rcs.back(), TWRC_CANCEL);
    EXPECT_LT(rcs.size(), 5u); // the feeder stopped
    EXPECT_EQ(h.ui.progress.front(), 1);
    // The batch cancels on its own thread: a backend that ends its reader both in sane_cancel
    // and at the end of sane_read would hang on a cancel racing that end from outside.
    EXPECT_EQ(scanner.cancelsFromOwner, 0);
    h.closeSource();
    EXPECT_FALSE(h.ui.progressShown);
    // Reopened only so TearDown has an open source to close.
    h.openSource("Scanner"); // TearDown closes it again
}

TEST_F(SourceSession, CancelReachesAReadBlockedInTheBackend) {
    scanner.strings["source"] = "ADF";
    scanner.pages = {test::page(SANE_FRAME_GRAY, 8, 64, 64)};
    // The read blocks after 100 of 4096 bytes, so the batch thread is stuck inside the read.
    scanner.pages[0].blockAfter = 100;
    ASSERT_EQ(h.setCap(CAP_INDICATORS, TWTY_BOOL, 1), TWRC_SUCCESS);
    ASSERT_EQ(h.enable(false), TWRC_SUCCESS);
    // Waits until the batch thread is really waiting inside the read.
    while (!scanner.blocked)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    h.ui.cancel(); // the batch is stuck inside the read: only a cancel from outside reaches it
    // The blocked read returns only after the device's cancel count rises. Getting one transfer
    // back proves the indicator's cancel reached the device from outside the batch.
    const auto all = h.batch();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].rc, TWRC_CANCEL);
    EXPECT_EQ(all[0].dib, nullptr);
}

// Without a UI provider the batch still runs, just with no indicator.
TEST_F(SourceSession, NoIndicatorWithoutAGui) {
    h.uiAvailable = false;
    scanner.pages = {test::page(SANE_FRAME_GRAY, 8, 4, 4)};
    ASSERT_EQ(h.enable(false), TWRC_SUCCESS);
    EXPECT_FALSE(h.ui.progressShown);
    const auto all = h.batch();
    EXPECT_EQ(all.size(), 1u);
    twainFree(all[0].dib);
    h.uiAvailable = true;
}

// With ShowUI no batch starts until the user presses Scan. Closing the dialog afterwards posts a
// close request for the application.
TEST_F(SourceSession, DialogCloseAndScan) {
    scanner.pages = {test::page(SANE_FRAME_GRAY, 8, 4, 4)};
    ASSERT_EQ(h.enable(true), TWRC_SUCCESS);
    ASSERT_TRUE(h.ui.shown);
    h.ui.scan();
    const auto all = h.batch();
    ASSERT_EQ(all.size(), 1u);
    twainFree(all[0].dib);
    h.ui.closed(); // the user closes the dialog
    EXPECT_EQ(h.nextEvent(), MSG_CLOSEDSREQ);
}

// A dialog requested without a GUI fails with TWCC_OPERATIONERROR.
TEST_F(SourceSession, SourceDialogNeedsAGui) {
    h.uiAvailable = false;
    EXPECT_EQ(h.enable(true), TWRC_FAILURE);
    EXPECT_EQ(h.condition(&h.source), TWCC_OPERATIONERROR);
    h.uiAvailable = true;
}

// A transfer before enabling, or a capability set after it, is a sequence error. A destination Id
// the manager never gave out is refused as TWCC_BADDEST, read from the manager's own status.
TEST_F(SourceSession, OutOfSequenceCallsAreRefused) {
    TW_HANDLE dib = nullptr;
    EXPECT_EQ(h.call(&h.source, DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &dib), TWRC_FAILURE);
    EXPECT_EQ(h.condition(&h.source), TWCC_SEQERROR);
    scanner.pages = {test::page(SANE_FRAME_GRAY, 8, 4, 4)};
    ASSERT_EQ(h.enable(false), TWRC_SUCCESS);
    EXPECT_EQ(h.setCap(ICAP_UNITS, TWTY_UINT16, 0), TWRC_FAILURE); // capabilities only in state 4
    EXPECT_EQ(h.condition(&h.source), TWCC_SEQERROR);
    TW_IDENTITY other{};
    other.Id = 9999;
    EXPECT_EQ(h.call(&other, DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &dib), TWRC_FAILURE);
    EXPECT_EQ(h.condition(), TWCC_BADDEST);
}

OptionInfo boolean(bool settable = true) {
    OptionInfo o;
    o.type = SANE_TYPE_BOOL;
    // Not settable marks a read-only option, such as a double-feed sensor.
    o.settable = settable;
    return o;
}

// A feeder of ten sheets whose fifth jams; what the batch says about it, and a new batch after
// the user put the sheets back.
struct FeedStopCase {
    const char* name;
    SANE_Status status;
    // True: after four good sheets the fifth start returns the status; false: the fifth sheet
    // fails 20 bytes into its read.
    bool atStart;     // the fifth sheet fails at sane_start instead of in the middle of its read
    bool sensorFired; // the device's read-only double-feed sensor
    TW_UINT16 condition;
};

class FeedStops : public SourceSession, public ::testing::WithParamInterface<FeedStopCase> {};

// In both cases, the device's page index ends the first batch past every scripted page. In the
// start case, four pages were used and the failing start did not advance. In the read case, all
// five were used. So the two pages appended later (widths 14 and 15) are exactly what the second
// batch reads, and endStatus is reset so it then ends normally.
TEST_P(FeedStops, KeepThePagesBeforeThemAndNameTheCause) {
    const FeedStopCase& c = GetParam();
    scanner.strings["source"] = "ADF";
    scanner.options["double-feed"] = boolean(false);
    scanner.numbers["double-feed"] = c.sensorFired ? 1 : 0;
    for (int i = 0; i < 4; ++i)
        scanner.pages.push_back(test::page(SANE_FRAME_GRAY, 8, 10 + i, 4));
    if (c.atStart) {
        scanner.endStatus = c.status;
    } else {
        scanner.pages.push_back(test::page(SANE_FRAME_GRAY, 8, 14, 4));
        scanner.pages.back().failAfter = 20;
        scanner.pages.back().failStatus = c.status;
    }
    ASSERT_EQ(h.enable(false), TWRC_SUCCESS);
    const auto first = h.batch();
    ASSERT_EQ(first.size(), 5u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(first[i].rc, TWRC_XFERDONE);
        EXPECT_EQ(static_cast<int>(first[i].info.ImageWidth), 10 + i);
        twainFree(first[i].dib);
    }
    EXPECT_EQ(first[4].rc, TWRC_FAILURE);
    EXPECT_EQ(first[4].condition, c.condition);
    EXPECT_EQ(first[4].count, 0);
    // The double-feed option is a read-only sensor here, so it is read after a jam, never set.
    EXPECT_FALSE(std::count(scanner.log.begin(), scanner.log.end(), "set double-feed=1"))
        << "a sensor is read, never set";

    // The sheets go back into the feeder; disabling and enabling again starts a new batch.
    scanner.endStatus = SANE_STATUS_NO_DOCS;
    scanner.pages.push_back(test::page(SANE_FRAME_GRAY, 8, 14, 4));
    scanner.pages.push_back(test::page(SANE_FRAME_GRAY, 8, 15, 4));
    EXPECT_EQ(h.call(&h.source, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &h.ui16),
              TWRC_SUCCESS);
    ASSERT_EQ(h.enable(false), TWRC_SUCCESS);
    const auto second = h.batch();
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(static_cast<int>(second[0].info.ImageWidth), 14);
    EXPECT_EQ(static_cast<int>(second[1].info.ImageWidth), 15);
    for (const auto& t : second)
        twainFree(t.dib);
}

INSTANTIATE_TEST_SUITE_P(
    Feeder, FeedStops,
    ::testing::Values(
        FeedStopCase{"JamInTheSheet", SANE_STATUS_JAMMED, false, false, TWCC_PAPERJAM},
        FeedStopCase{"JamAtTheNextSheet", SANE_STATUS_JAMMED, true, false, TWCC_PAPERJAM},
        FeedStopCase{"SensorSaysDoubleFeed", SANE_STATUS_JAMMED, false, true, TWCC_PAPERDOUBLEFEED},
        // Many backends report a jam as an I/O error; after pages came through it is one.
        FeedStopCase{"ReadErrorMidRun", SANE_STATUS_IO_ERROR, false, false, TWCC_PAPERJAM}),
    [](const auto& info) { return std::string(info.param.name); });

// The double-feed switches of each backend family, set before the first sheet of a feeder
// batch. Values: what `ScriptedDevice` logs ("set df-thickness=1" for a bool set to true).
struct DoubleFeedCase {
    const char* name;
    std::vector<std::pair<std::string, OptionInfo>> options;
    std::vector<std::string> sets;
};

// Each backend's switches and the exact sets expected. Any option not named in the sets, such as
// df-skew or dfeed-sense, must stay untouched, and so must a read-only sensor.
std::vector<DoubleFeedCase> doubleFeedCases() {
    return {
        {"Fujitsu",
         {{"df-action", strings({"Default", "Continue", "Stop"})},
          {"df-skew", boolean()},
          {"df-thickness", boolean()},
          {"df-length", boolean()},
          {"double-feed", boolean(false)}}, // its sensor
         {"set df-action=Stop", "set df-thickness=1", "set df-length=1"}},
        {"CanonDr",
         {{"df-thickness", boolean()}, {"df-length", boolean()}},
         {"set df-thickness=1", "set df-length=1"}},
        {"Kvs40xx",
         {{"dfeed", boolean()},
          {"dfeed-sense", strings({"Normal", "High", "Low"})}, // a sensitivity: left alone
          {"dfstop", boolean()}},
         {"set dfeed=1", "set dfstop=1"}},
        {"Kvs20xx", {{"double-feed", boolean()}}, {"set double-feed=1"}},
        {"Avision", {{"paper-length", boolean()}}, {"set paper-length=1"}},
    };
}

// Collects the option sets logged before the first start, leaving out source and mode.
std::vector<std::string> doubleFeedSets(const ScriptedScanner& s) {
    std::vector<std::string> out;
    for (const auto& line : s.log) {
        if (line == "start")
            break; // only what is set before the first sheet counts
        if (line.starts_with("set ") && line.find("source") == std::string::npos &&
            line.find("mode") == std::string::npos)
            out.push_back(line);
    }
    return out;
}

TEST(DoubleFeedDetection, SwitchedOnForFeederScansOnly) {
    for (const auto& c : doubleFeedCases()) {
        SCOPED_TRACE(c.name);
        for (const bool feeder : {true, false}) {
            ScriptedScanner s;
            s.options["source"] = strings({"Flatbed", "ADF Front", "ADF Duplex"});
            s.strings["source"] = feeder ? "ADF Front" : "Flatbed";
            for (const auto& [name, info] : c.options)
                s.options[name] = info;
            s.pages = {test::page(SANE_FRAME_GRAY, 8, 4, 4)};
            Harness h;
            h.addScanner("d:0", "Device", s);
            h.openManager();
            ASSERT_EQ(h.openSource("Device"), TWRC_SUCCESS);
            // Sent with no container: the source allocates it, and it is freed here.
            TW_CAPABILITY get{CAP_QBX_DOUBLEFEED, 0, nullptr};
            ASSERT_EQ(h.call(&h.source, DG_CONTROL, DAT_CAPABILITY, MSG_GET, &get), TWRC_SUCCESS);
            // Copies: the fields are not aligned (the structures are packed), and the
            // assertions take what they compare by reference.
            const TW_HANDLE container = get.hContainer;
            ASSERT_NE(container, nullptr);
            TW_ONEVALUE v;
            std::memcpy(&v, twainLock(get.hContainer), sizeof v);
            const TW_UINT32 item = v.Item;
            // Detection reports 1 even on a flatbed. Only the sets before a feeder scan differ
            // between the two runs.
            EXPECT_EQ(item, 1u); // on unless the application says otherwise
            twainFree(get.hContainer);
            ASSERT_EQ(h.enable(false), TWRC_SUCCESS);
            for (const auto& t : h.batch())
                twainFree(t.dib);
            h.closeSource();
            EXPECT_EQ(doubleFeedSets(s), feeder ? c.sets : std::vector<std::string>{})
                << (feeder ? "feeder" : "flatbed");
        }
    }
}

TEST(DoubleFeedDetection, SwitchedOffByTheApplicationOrAbsent) {
    ScriptedScanner fujitsu;
    fujitsu.options["source"] = strings({"Flatbed", "ADF Front"});
    fujitsu.strings["source"] = "ADF Front";
    fujitsu.options["df-action"] = strings({"Default", "Continue", "Stop"});
    fujitsu.options["df-length"] = boolean();
    fujitsu.pages = {test::page(SANE_FRAME_GRAY, 8, 4, 4)};
    Harness h;
    h.addScanner("f:0", "Fujitsu", fujitsu);
    h.openManager();
    ASSERT_EQ(h.openSource("Fujitsu"), TWRC_SUCCESS);
    // Switched off by the application, nothing double-feed related is set before the batch.
    EXPECT_EQ(h.setCap(CAP_QBX_DOUBLEFEED, TWTY_BOOL, 0), TWRC_SUCCESS);
    ASSERT_EQ(h.enable(false), TWRC_SUCCESS);
    for (const auto& t : h.batch())
        twainFree(t.dib);
    h.closeSource();
    EXPECT_EQ(doubleFeedSets(fujitsu), std::vector<std::string>{});

    // A device with a sensor but no switch has no detection to offer.
    ScriptedScanner plain;
    // Only a read-only sensor and no switch, so both getting and setting the capability fail.
    plain.options["double-feed"] = boolean(false);
    Harness p;
    p.addScanner("p:0", "Plain", plain);
    p.openManager();
    ASSERT_EQ(p.openSource("Plain"), TWRC_SUCCESS);
    TW_CAPABILITY get{CAP_QBX_DOUBLEFEED, 0, nullptr};
    EXPECT_EQ(p.call(&p.source, DG_CONTROL, DAT_CAPABILITY, MSG_GET, &get), TWRC_FAILURE);
    EXPECT_EQ(p.condition(&p.source), TWCC_CAPUNSUPPORTED);
    EXPECT_EQ(p.setCap(CAP_QBX_DOUBLEFEED, TWTY_BOOL, 1), TWRC_FAILURE);
    p.closeSource();
}

// A fixed-point range in the given unit from min's default up to max.
OptionInfo range(SANE_Unit unit, double max) {
    OptionInfo o;
    o.type = SANE_TYPE_FIXED;
    o.unit = unit;
    o.hasRange = true;
    o.max = max;
    return o;
}

TW_FIX32 fix32(double inches) {
    // Rounds to 1/65536 inch. The high 16 bits are the whole part and the low 16 the fraction: 8.5
    // inches is 557056, Whole 8, Frac 0x8000.
    const long v = std::lround(inches * 65536);
    return TW_FIX32{static_cast<TW_INT16>(v >> 16), static_cast<TW_UINT16>(v & 0xFFFF)};
}

// A feeder is told the paper's area through the device's geometry options, in their unit and
// within their range; the device gets its own area back when the source closes.
TEST(PaperArea, SetInTheOptionsUnitWithinItsRange) {
    const struct {
        const char* name;
        std::map<std::string, OptionInfo> options;
        double width, height; // inches
        TW_UINT16 rc;
        std::vector<std::string> sets;
    } cases[] = {
        {"A4 in millimetres",
         {{"tl-x", range(SANE_UNIT_MM, 215.9)},
          {"tl-y", range(SANE_UNIT_MM, 355.6)},
          {"br-x", range(SANE_UNIT_MM, 215.9)},
          {"br-y", range(SANE_UNIT_MM, 355.6)}},
         210 / 25.4,
         297 / 25.4,
         TWRC_SUCCESS,
         {"set tl-x=0", "set tl-y=0", "set br-x=210", "set br-y=297"}},
        {"Letter in pixels at 300 dpi",
         {{"br-x", range(SANE_UNIT_PIXEL, 5100)}, {"br-y", range(SANE_UNIT_PIXEL, 8400)}},
         8.5,
         11,
         TWRC_SUCCESS,
         {"set br-x=2550", "set br-y=3300"}},
        {"a feeder shorter than the paper: its longest",
         {{"br-x", range(SANE_UNIT_MM, 215.9)}, {"br-y", range(SANE_UNIT_MM, 200)}},
         210 / 25.4,
         297 / 25.4,
         TWRC_CHECKSTATUS,
         {"set br-x=210", "set br-y=200"}},
        {"a sheet-fed scanner's paper first",
         {{"page-width", range(SANE_UNIT_MM, 300)},
          {"page-height", range(SANE_UNIT_MM, 800)},
          {"br-x", range(SANE_UNIT_MM, 300)},
          {"br-y", range(SANE_UNIT_MM, 800)}},
         8.5,
         11,
         TWRC_SUCCESS,
         {"set page-width=216", "set page-height=279", "set br-x=216", "set br-y=279"}},
        {"a feeder that centres its sheets",
         {{"adf-justification-x", strings({"left", "center", "right"})},
          {"tl-x", range(SANE_UNIT_MM, 215.9)},
          {"br-x", range(SANE_UNIT_MM, 215.9)},
          {"br-y", range(SANE_UNIT_MM, 355.6)}},
         210 / 25.4,
         297 / 25.4,
         TWRC_SUCCESS,
         {"set tl-x=3", "set br-x=213", "set br-y=297"}},
        {"no geometry", {}, 8.5, 11, TWRC_FAILURE, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedScanner s;
        s.options = c.options;
        s.options["resolution"] = numbers({150, 300});
        s.numbers["resolution"] = 300;
        // Set for every case, but only the centring case declares the option.
        s.strings["adf-justification-x"] = "center";
        for (const auto& [name, info] : c.options)
            s.numbers[name] = name.rfind("tl-", 0) == 0 ? 0 : info.max;
        const auto before = s.numbers;
        Harness h;
        h.addScanner("g:0", "Geometry", s);
        h.openManager();
        ASSERT_EQ(h.openSource("Geometry"), TWRC_SUCCESS);
        TW_IMAGELAYOUT layout{};
        layout.Frame.Right = fix32(c.width);
        layout.Frame.Bottom = fix32(c.height);
        EXPECT_EQ(h.call(&h.source, DG_IMAGE, DAT_IMAGELAYOUT, MSG_SET, &layout), c.rc);
        if (c.rc == TWRC_FAILURE) {
            EXPECT_EQ(h.condition(&h.source), TWCC_CAPUNSUPPORTED);
        }
        // The whole log since the open must equal the expected sets, so opening and the layout
        // call set nothing else.
        EXPECT_EQ(s.log, c.sets);
        h.closeSource();
        // Closing the source puts every number back as it was before the open.
        EXPECT_EQ(s.numbers, before);
    }
}

} // namespace
} // namespace qbx::twaindsm

namespace qbx::twaindsm {
namespace {

// The two-sided setting in the lists real backends offer ("adf-mode" where the backend takes
// the side from a mode of its feeder source).
TEST(TwoSidedSources, FoundInEachBackendsLists) {
    // findTwoSided picks the source value that scans both sides in one pass, or, when the feeder
    // takes its side from adf-mode, the mode values for two sides and for one. A bare "Duplex"
    // counts. Lists that offer only front or back, or an adf-mode without Duplex, give empty
    // strings.
    const struct {
        const char* backend;
        std::vector<std::string> sources, adfModes;
        std::string source, adfMode, simplexMode; // expected
    } cases[] = {
        {"fujitsu", {"Flatbed", "ADF Front", "ADF Back", "ADF Duplex"}, {}, "ADF Duplex", "", ""},
        {"canon_dr",
         {"Flatbed", "ADF Front", "ADF Back", "ADF Duplex", "Card Front", "Card Back",
          "Card Duplex"},
         {},
         "ADF Duplex",
         "",
         ""},
        {"avision", {"ADF Front", "ADF Back", "ADF Duplex"}, {}, "ADF Duplex", "", ""},
        {"airscan", {"Flatbed", "ADF", "ADF Duplex"}, {}, "ADF Duplex", "", ""},
        {"hpaio", {"Flatbed", "ADF", "Duplex"}, {}, "Duplex", "", ""},
        {"epson2",
         {"Flatbed", "Automatic Document Feeder"},
         {"Simplex", "Duplex"},
         "Automatic Document Feeder",
         "Duplex",
         "Simplex"},
        {"two-sided spelt out", {"Flatbed", "ADF (two-sided)"}, {}, "ADF (two-sided)", "", ""},
        {"test", {"Flatbed", "Automatic Document Feeder"}, {}, "", "", ""},
        // One chosen side per sheet: not both sides in one pass.
        {"front and back only", {"ADF Front", "ADF Back"}, {}, "", "", ""},
        {"epson2 without a duplex unit",
         {"Flatbed", "Automatic Document Feeder"},
         {"Simplex"},
         "",
         "",
         ""},
        {"flatbed only", {"Flatbed"}, {}, "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.backend);
        const TwoSided found = findTwoSided(c.sources, c.adfModes);
        EXPECT_EQ(found.source, c.source);
        EXPECT_EQ(found.adfMode, c.adfMode);
        EXPECT_EQ(found.simplexMode, c.simplexMode);
    }
}

// Returns 0 and leaves the failing code in rc when the get fails. Otherwise it copies the single
// value out of the packed container and frees the container.
TW_UINT32 capabilityValue(Harness& h, TW_UINT16 cap, TW_UINT16& rc) {
    TW_CAPABILITY get{cap, 0, nullptr};
    rc = h.call(&h.source, DG_CONTROL, DAT_CAPABILITY, MSG_GET, &get);
    if (rc != TWRC_SUCCESS)
        return 0;
    TW_ONEVALUE v;
    std::memcpy(&v, twainLock(get.hContainer), sizeof v);
    twainFree(get.hContainer);
    return v.Item;
}

// Ten sheets through a two-sided feeder: twenty pages, front and back of each sheet in turn.
// The device is asked for both sides however its backend spells them, and a later one-sided
// feeder scan goes back to one side.
TEST(Duplex, TenSheetsGiveTwentyPagesFrontThenBack) {
    const struct {
        const char* backend;
        std::vector<std::string> sources, adfModes;
        std::vector<std::string> sets, simplexSets;
    } cases[] = {
        {"fujitsu",
         {"Flatbed", "ADF Front", "ADF Back", "ADF Duplex"},
         {},
         {"set source=ADF Duplex"},
         {"set source=ADF Front"}},
        {"hpaio", {"Flatbed", "Duplex", "ADF"}, {}, {"set source=Duplex"}, {"set source=ADF"}},
        {"epson2",
         {"Flatbed", "Automatic Document Feeder"},
         {"Simplex", "Duplex"},
         {"set source=Automatic Document Feeder", "set adf-mode=Duplex"},
         {"set source=Automatic Document Feeder", "set adf-mode=Simplex"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.backend);
        ScriptedScanner s;
        s.options["source"] = strings(c.sources);
        s.strings["source"] = "Flatbed";
        if (!c.adfModes.empty()) {
            s.options["adf-mode"] = strings(c.adfModes);
            s.strings["adf-mode"] = c.adfModes[0];
        }
        for (int sheet = 0; sheet < 10; ++sheet)
            for (int side = 0; side < 2; ++side) {
                s.pages.push_back(test::page(SANE_FRAME_GRAY, 8, 4, 1));
                s.pages.back().data[0] = static_cast<unsigned char>(10 * sheet + side);
            }
        Harness h;
        h.addScanner("d:0", "Device", s);
        h.openManager();
        ASSERT_EQ(h.openSource("Device"), TWRC_SUCCESS);
        TW_UINT16 rc = 0;
        EXPECT_EQ(capabilityValue(h, CAP_DUPLEX, rc), TWDX_1PASSDUPLEX);
        EXPECT_EQ(rc, TWRC_SUCCESS);
        EXPECT_EQ(capabilityValue(h, CAP_DUPLEXENABLED, rc), 0u);
        EXPECT_EQ(rc, TWRC_SUCCESS);
        ASSERT_EQ(h.setCap(CAP_FEEDERENABLED, TWTY_BOOL, 1), TWRC_SUCCESS);
        s.log.clear();
        ASSERT_EQ(h.setCap(CAP_DUPLEXENABLED, TWTY_BOOL, 1), TWRC_SUCCESS);
        EXPECT_EQ(s.log, c.sets);
        EXPECT_EQ(capabilityValue(h, CAP_DUPLEXENABLED, rc), 1u);
        ASSERT_EQ(h.enable(false), TWRC_SUCCESS);
        const auto all = h.batch();
        ASSERT_EQ(all.size(), 20u);
        for (std::size_t i = 0; i < all.size(); ++i) {
            ASSERT_EQ(all[i].rc, TWRC_XFERDONE) << i;
            const auto* dib = static_cast<unsigned char*>(twainLock(all[i].dib));
            EXPECT_EQ(dib[40 + 1024], 10 * (i / 2) + i % 2) << "page " << i + 1;
            twainFree(all[i].dib);
        }
        h.closeSource();

        // A new session asking only for the feeder must set the one-sided value back.
        ASSERT_EQ(h.openSource("Device"), TWRC_SUCCESS);
        s.log.clear();
        ASSERT_EQ(h.setCap(CAP_FEEDERENABLED, TWTY_BOOL, 1), TWRC_SUCCESS);
        EXPECT_EQ(s.log, c.simplexSets);
        h.closeSource();
    }
}

// With only front and back sources, duplex is reported as absent: enabling it fails, and disabling
// is accepted.
TEST(Duplex, RefusedByAOneSidedSource) {
    ScriptedScanner s;
    s.options["source"] = strings({"ADF Front", "ADF Back"});
    s.strings["source"] = "ADF Front";
    Harness h;
    h.addScanner("d:0", "Device", s);
    h.openManager();
    ASSERT_EQ(h.openSource("Device"), TWRC_SUCCESS);
    TW_UINT16 rc = 0;
    EXPECT_EQ(capabilityValue(h, CAP_DUPLEX, rc), TWDX_NONE);
    EXPECT_EQ(rc, TWRC_SUCCESS);
    capabilityValue(h, CAP_DUPLEXENABLED, rc);
    EXPECT_EQ(rc, TWRC_FAILURE);
    EXPECT_EQ(h.setCap(CAP_DUPLEXENABLED, TWTY_BOOL, 1), TWRC_FAILURE);
    EXPECT_EQ(h.condition(&h.source), TWCC_CAPUNSUPPORTED);
    EXPECT_EQ(h.setCap(CAP_DUPLEXENABLED, TWTY_BOOL, 0), TWRC_SUCCESS);
    // One side is the front, never the back alone.
    s.strings["source"] = "ADF Back";
    EXPECT_EQ(h.setCap(CAP_FEEDERENABLED, TWTY_BOOL, 1), TWRC_SUCCESS);
    EXPECT_EQ(s.strings["source"], "ADF Front");
    h.closeSource();
}

} // namespace
} // namespace qbx::twaindsm
