#include "quillbox/pages/PageStore.h"
#include "PageTestSupport.h"
#include "quillbox/imaging/OutputFile.h"
#include "quillbox/pages/Arrange.h"
#include "quillbox/pages/PageSkew.h"
#include "quillbox/settings/SettingsFile.h"
#include "support/ScriptedPrompts.h"
#include "support/TempDir.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <set>
#include <sys/resource.h>

using namespace qbx;
using pages::PageStore;
using test::FakeCodec;

namespace {

// A working folder with a store over it, wired to recording doubles.
struct Fixture {
    test::TempDir dir;
    test::RecordingHost host;
    test::ScriptedPrompts prompts;
    FakeCodec codec;
    bool confirm = true;
    PageStore store{dir.folder(), host, prompts, codec, [this] { return confirm; }};

    void page(const std::string& name, const std::string& label, int w = 800, int h = 1100) const {
        dir.write(name, FakeCodec::content(w, h, 200, label));
    }
    // Labels of the pages in list order, read from their files.
    std::vector<std::string> labels() const {
        std::vector<std::string> out;
        for (const auto& p : store.pages())
            out.push_back(FakeCodec::labelOf(p.fileName));
        return out;
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& p : store.pages())
            out.push_back(std::filesystem::path(p.fileName).filename().string());
        return out;
    }
    std::vector<std::string> titles() const {
        std::vector<std::string> out;
        for (const auto& p : store.pages())
            out.push_back(p.title);
        return out;
    }
    std::vector<std::string> folderFiles() const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    std::string title(const std::string& key) const {
        return settings::SettingsFile(dir.file("pages.ini")).ReadString("Pages", key, "<none>");
    }
};

using Names = std::vector<std::string>;

} // namespace

TEST(PageStore, NextPageNumberFollowsTheLargestNumberInUse) {
    const struct {
        Names files;
        int next;
    } cases[] = {
        {{}, 1},
        {{"img0001.jpg", "img0002.jpg.old"}, 3},
        {{"img0002.jpg"}, 3}, // a gap before it is not reused: new pages sort last
        {{"img0001.jpg", "img0005.tif", "img0003.jpg"}, 6}, // a lone twin counts too
        {{"img0001.jpg.old", "img0002.tif.old"}, 3},
        {{"IMG0007.JPG", "img0004.ti1.old", "img0009a.jpg", "img0012.jpg.~12-0", "img.jpg"}, 8},
        {{"img12345.jpg"}, 12346},
        {{"img0001.jpg", "img999999999.jpg"}, 2}, // numbers run out: the smallest free one
    };
    for (const auto& c : cases) {
        Fixture f;
        for (const auto& name : c.files)
            f.dir.write(name, "x");
        EXPECT_EQ(f.store.NextPageNumber(), c.next) << ::testing::PrintToString(c.files);
    }
    Fixture f;
    EXPECT_EQ(f.store.NextPageFile(), f.dir.folder() + "img0001.jpg");
    EXPECT_EQ(pages::pageFileName(12345), "img12345.jpg");
}

TEST(PageStore, PageOrderSurvivesRestartsAfterADeletedPageIsPurged) {
    Fixture f;
    for (const char* label : {"A", "B", "C"})
        f.store.WriteNewPage([&](const std::string& path) {
            std::ofstream(path) << FakeCodec::content(800, 1100, 200, label);
        });
    f.store.LoadAllPages();
    f.confirm = false;
    f.store.DeletePage(1);

    auto restart = [&] {
        test::RecordingHost host;
        PageStore again(f.dir.folder(), host, f.prompts, f.codec);
        again.PurgeDeletedPages();
        again.LoadAllPages();
        std::vector<std::string> labels;
        for (const auto& p : again.pages())
            labels.push_back(FakeCodec::labelOf(p.fileName));
        return labels;
    };
    EXPECT_EQ(restart(), (Names{"A", "C"}));
    const std::string n = f.store.WriteNewPage([&](const std::string& path) {
        std::ofstream(path) << FakeCodec::content(800, 1100, 200, "N");
    });
    EXPECT_EQ(std::filesystem::path(n).filename(), "img0004.jpg");
    EXPECT_EQ(restart(), (Names{"A", "C", "N"}));
    EXPECT_EQ(restart(), (Names{"A", "C", "N"}));
}

TEST(PageStore, NewPageSkipsANumberTakenByAnotherWriter) {
    Fixture f;
    f.page("img0001.jpg", "A");
    std::vector<std::string> tried;
    const std::string path = f.store.WriteNewPage([&](const std::string& p) {
        tried.push_back(std::filesystem::path(p).filename().string());
        if (tried.size() == 1) {
            // Another scan takes this number between the look and the write.
            f.page("img0002.jpg", "other");
            throw imaging::NameTakenError("taken");
        }
        std::ofstream(p) << FakeCodec::content(800, 1100, 200, "mine");
    });
    EXPECT_EQ(tried, (Names{"img0002.jpg", "img0003.jpg"}));
    EXPECT_EQ(path, f.dir.file("img0003.jpg"));
    EXPECT_EQ(FakeCodec::labelOf(f.dir.file("img0002.jpg")), "other");
    // Other failures are not retried.
    EXPECT_THROW(f.store.WriteNewPage([](const std::string&) { throw Error("disk full"); }), Error);
}

TEST(PageStore, LoadAllPagesReadsJpegsInNameOrderWithTitlesAndProgress) {
    Fixture f;
    f.page("img0003.jpg", "C", 1700, 2200);
    f.page("img0002.jpg", "B");
    f.page("IMG0004.JPG", "D");
    f.dir.write("img0001.jpg.old", "deleted");
    f.dir.write("img0002.tif", "twin");
    f.dir.write("notes.txt", "x");
    f.dir.write("pages.ini", "[Pages]\nimg0003.jpg=Contract\nimg0002.jpg=\n");
    f.store.LoadAllPages();
    EXPECT_EQ(f.labels(), (Names{"D", "B", "C"})); // byte order: upper case sorts first
    EXPECT_EQ(f.titles(), (Names{"Page 1", "", "Contract"}));
    EXPECT_EQ(f.store.page(2).imageWidth, 1700);
    EXPECT_EQ(f.store.page(2).imageHeight, 2200);
    EXPECT_EQ(f.store.page(2).imageDpi, 200);
    EXPECT_TRUE(f.store.page(0).selected);
    EXPECT_EQ(f.host.statuses,
              (Names{"loading page 1...", "loading page 2...", "loading page 3...", ""}));
    EXPECT_EQ(f.host.countTexts, (Names{"0 pages", "1 pages", "2 pages", "3 pages"}));
    EXPECT_EQ(f.host.calls, (Names{"removed all", "added 0", "added 1", "added 2"}));

    // Loading again rebuilds rather than appends.
    f.store.LoadAllPages();
    EXPECT_EQ(f.store.count(), 3);
}

// Pages are decoded on several threads ahead of the one being appended; they still arrive in
// name order, with the progress counting up and the unreadable ones reported in order.
TEST(PageStore, LoadingOnSeveralThreadsKeepsTheOrder) {
    Fixture f;
    f.codec.concurrent = true;
    Names expected;
    for (int i = 1; i <= 60; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "img%04d.jpg", i);
        if (i == 7 || i == 30) {
            f.dir.write(name, "broken");
            continue;
        }
        f.page(name, "L" + std::to_string(i));
        expected.push_back("L" + std::to_string(i));
    }
    f.store.LoadAllPages();
    EXPECT_EQ(f.labels(), expected);
    EXPECT_EQ(f.host.statuses.size(), 61u);
    EXPECT_EQ(f.host.statuses[57], "loading page 56..."); // two of the 57 before failed
    ASSERT_EQ(f.prompts.shown.size(), 1u);
    const std::string& text = f.prompts.shown[0].text;
    EXPECT_LT(text.find("img0007.jpg"), text.find("img0030.jpg")) << text;
}

// A page keeps its thumbnail at the size its tile draws; a bigger box loads it again, a smaller
// one shrinks what is kept; over the budget the pictures farthest from the one asked for go.
TEST(PageStore, ThumbnailsFollowTheBoxAndTheBudget) {
    Fixture f;
    f.codec.pictures = true;
    for (int i = 1; i <= 20; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "img%04d.jpg", i);
        f.page(name, "P" + std::to_string(i)); // 800 x 1100: 200 x 275 at quarter size
    }
    f.store.setThumbnailBox({72, 85, 1.0});
    const std::size_t one = 62 * 3 * 85; // 62 x 85, the picture of one tile
    f.store.setThumbnailBudget(5 * one + 10);
    f.store.LoadAllPages();
    std::vector<int> kept;
    for (int i = 0; i < 20; ++i)
        if (f.store.page(i).thumbnail)
            kept.push_back(i);
    EXPECT_EQ(kept, (std::vector<int>{15, 16, 17, 18, 19})); // the last loaded, in view
    EXPECT_EQ(f.store.page(19).thumbnail->width(), 62);
    EXPECT_EQ(f.store.page(19).thumbnail->height(), 85);

    const std::size_t loads = f.codec.loaded.size();
    const auto t2 = f.store.thumbnail(2); // scrolled back to the start: decoded again
    ASSERT_TRUE(t2);
    EXPECT_EQ(f.codec.loaded.size(), loads + 1);
    EXPECT_FALSE(f.store.page(19).thumbnail); // the farthest went
    EXPECT_EQ(f.store.thumbnail(2), t2);      // kept: no decode
    EXPECT_EQ(f.codec.loaded.size(), loads + 1);

    f.store.setThumbnailBox({144, 170, 1.0}); // a taller gallery
    EXPECT_EQ(f.store.thumbnail(2)->height(), 170);
    EXPECT_EQ(f.codec.loaded.size(), loads + 2);
    f.store.setThumbnailBox({36, 43, 2.0}); // lower, on a screen of twice the density
    const auto small = f.store.thumbnail(2);
    EXPECT_EQ(small->width(), 62);
    EXPECT_EQ(small->height(), 86);
    EXPECT_EQ(f.codec.loaded.size(), loads + 2); // shrunk from the picture kept
}

TEST(PageStore, UnreadablePageFilesAreReportedTogetherAndLeftAlone) {
    Fixture f;
    f.page("img0001.jpg", "A");
    f.dir.write("img0002.jpg", "this is not a JPEG");
    f.dir.write("img0003.jpg", "");
    f.page("img0004.jpg", "D");
    f.store.LoadAllPages();
    EXPECT_EQ(f.labels(), (Names{"A", "D"}));
    ASSERT_EQ(f.prompts.shown.size(), 1u);
    const std::string& text = f.prompts.shown[0].text;
    EXPECT_NE(text.find("img0002.jpg: Not a JPEG file"), std::string::npos) << text;
    EXPECT_NE(text.find("img0003.jpg: Not a JPEG file"), std::string::npos) << text;
    EXPECT_EQ(f.prompts.shown[0].icon, MsgIcon::Warning);
    EXPECT_EQ(f.dir.read("img0002.jpg"), "this is not a JPEG");
    EXPECT_TRUE(f.dir.exists("img0003.jpg"));
    EXPECT_FALSE(f.dir.exists("img0002.tif")); // no twin made for what is not a page
    EXPECT_EQ(f.host.statuses.back(), "");     // "loading page n..." does not stay
    EXPECT_EQ(f.host.countTexts.back(), "2 pages");
    // New pages still sort after the unreadable ones.
    EXPECT_EQ(f.store.NextPageNumber(), 5);
}

TEST(PageStore, MissingTwinsAreMadeAgainAtLoad) {
    Fixture f;
    f.page("img0001.jpg", "A");
    f.dir.write("img0001.tif", "old twin");
    f.page("img0002.jpg", "B");
    f.store.LoadAllPages();
    EXPECT_EQ(f.codec.twinned, (Names{f.dir.file("img0002.jpg")}));
    EXPECT_EQ(f.dir.read("img0001.tif"), "old twin");
    EXPECT_EQ(f.dir.read("img0002.tif"), "TWIN B");
    EXPECT_TRUE(f.prompts.shown.empty());

    // A twin that cannot be made is reported; the page still loads.
    std::filesystem::remove(f.dir.file("img0002.tif"));
    f.codec.failTwins = true;
    f.store.LoadAllPages();
    EXPECT_EQ(f.labels(), (Names{"A", "B"}));
    ASSERT_EQ(f.prompts.shown.size(), 1u);
    EXPECT_NE(f.prompts.shown[0].text.find("img0002.jpg: the black-and-white copy could not be "
                                           "made again. Cannot write TIFF file"),
              std::string::npos)
        << f.prompts.shown[0].text;
}

TEST(PageStore, MovePageRenumbersFilesAndTitlesFollowTheirFiles) {
    Fixture f;
    f.page("img0001.jpg", "A");
    f.page("img0002.jpg", "B");
    f.page("img0003.jpg", "C");
    for (const char* t : {"img0001.tif", "img0002.tif", "img0003.tif"})
        f.dir.write(t, std::string("twin of ") + t);
    f.dir.write("pages.ini", "[Pages]\nimg0001.jpg=Alpha\n");
    f.store.LoadAllPages();
    f.host.calls.clear();

    f.store.MovePage(0, 2);
    EXPECT_EQ(f.labels(), (Names{"B", "C", "A"}));
    EXPECT_EQ(f.names(), (Names{"img0000.jpg", "img0001.jpg", "img0002.jpg"}));
    EXPECT_EQ(f.titles(), (Names{"Page 1", "Page 2", "Alpha"}));
    EXPECT_EQ(f.dir.read("img0002.tif"), "twin of img0001.tif"); // twins follow their pages
    EXPECT_EQ(f.dir.read("img0000.tif"), "twin of img0002.tif");
    EXPECT_EQ(f.folderFiles(), (Names{"img0000.jpg", "img0000.tif", "img0001.jpg", "img0001.tif",
                                      "img0002.jpg", "img0002.tif", "pages.ini"}));
    EXPECT_EQ(f.title("img0002.jpg"), "Alpha");
    EXPECT_EQ(f.title("img0000.jpg"), "<none>");
    // The move is told as one, after the list changed.
    EXPECT_NE(std::find(f.host.calls.begin(), f.host.calls.end(), "moved 0 1 2"),
              f.host.calls.end());

    // After a restart the gallery is the same.
    Fixture again;
    PageStore reloaded(f.dir.folder(), again.host, again.prompts, again.codec);
    reloaded.LoadAllPages();
    EXPECT_EQ(reloaded.page(2).title, "Alpha");
    EXPECT_EQ(FakeCodec::labelOf(reloaded.page(0).fileName), "B");
}

// Stands in for a window that handles a click whenever the store lets events run: the list it
// meets must be whole, each page once, under its final name.
struct WatchingHost : test::RecordingHost {
    const PageStore* store = nullptr;
    int looks = 0;
    std::vector<std::string> faults;
    void look(const std::string& when) {
        ++looks;
        std::set<std::string> seen;
        for (const auto& p : store->pages())
            if (p.fileName.empty() || !seen.insert(p.fileName).second ||
                p.fileName.ends_with("a.jpg"))
                faults.push_back(when + ": '" + p.fileName + "'");
    }
    void processEvents() override { look("events"); }
    void pageRemoved(int i) override {
        RecordingHost::pageRemoved(i);
        look("removed");
    }
};

TEST(PageStore, EventsNeverMeetAHalfChangedList) {
    test::TempDir dir;
    WatchingHost host;
    test::ScriptedPrompts prompts;
    FakeCodec codec;
    PageStore store(dir.folder(), host, prompts, codec, [] { return false; });
    host.store = &store;
    for (const char* label : {"A", "B", "C", "D", "E"})
        store.WriteNewPage([&](const std::string& path) {
            std::ofstream(path) << FakeCodec::content(800, 1100, 200, label);
        });
    store.LoadAllPages();
    store.MovePage(0, 3);
    store.MovePage(4, 1);
    store.DeletePage(2);
    EXPECT_GT(host.looks, 0);
    EXPECT_EQ(host.faults, Names{});
    std::vector<std::string> labels;
    for (const auto& p : store.pages())
        labels.push_back(FakeCodec::labelOf(p.fileName));
    EXPECT_EQ(labels, (Names{"B", "E", "D", "A"}));
}

TEST(PageStore, MovePageIsAListMoveInBothDirections) {
    const struct {
        int from, to;
        Names order;
    } cases[] = {
        {0, 3, {"B", "C", "D", "A"}},
        {3, 1, {"A", "D", "B", "C"}},
        {1, 0, {"B", "A", "C", "D"}},
        {2, 3, {"A", "B", "D", "C"}},
    };
    for (const auto& c : cases) {
        Fixture f;
        for (const char* l : {"A", "B", "C", "D"})
            f.page("img000" + std::to_string(l[0] - 'A' + 1) + ".jpg", l);
        f.store.LoadAllPages();
        f.store.setSelected(c.from, false);
        f.store.MovePage(c.from, c.to);
        EXPECT_EQ(f.labels(), c.order) << c.from << "->" << c.to;
        EXPECT_FALSE(f.store.page(c.to).selected) << "the tick moves with the page";
        EXPECT_EQ(f.names(), (Names{"img0000.jpg", "img0001.jpg", "img0002.jpg", "img0003.jpg"}));
    }
}

// Added pages go to their place as a block: the pages keep their order, the files their
// positions' names.
TEST(PageStore, MovePagesMovesABlockInBothDirections) {
    const struct {
        int from, n, to;
        Names order;
    } cases[] = {
        {3, 2, 0, {"D", "E", "A", "B", "C"}}, {3, 2, 1, {"A", "D", "E", "B", "C"}},
        {0, 2, 3, {"C", "D", "E", "A", "B"}}, {1, 3, 2, {"A", "E", "B", "C", "D"}},
        {2, 3, 2, {"A", "B", "C", "D", "E"}},
    };
    for (const auto& c : cases) {
        Fixture f;
        for (const char* l : {"A", "B", "C", "D", "E"})
            f.page("img000" + std::to_string(l[0] - 'A' + 1) + ".jpg", l);
        f.store.LoadAllPages();
        f.store.MovePages(c.from, c.n, c.to);
        EXPECT_EQ(f.labels(), c.order) << c.from << "+" << c.n << "->" << c.to;
        if (c.from != c.to) {
            EXPECT_EQ(f.names(), (Names{"img0000.jpg", "img0001.jpg", "img0002.jpg", "img0003.jpg",
                                        "img0004.jpg"}));
        }
    }
    Fixture f;
    f.page("img0001.jpg", "A");
    f.page("img0002.jpg", "B");
    f.store.LoadAllPages();
    EXPECT_THROW(f.store.MovePages(1, 2, 0), Error); // past the end
    EXPECT_THROW(f.store.MovePages(0, 1, 2), Error);
    EXPECT_EQ(f.labels(), (Names{"A", "B"}));
}

TEST(Arrange, OrdersOfTheSidesAndOfAReversedStack) {
    using pages::Arrangement;
    using Order = std::vector<int>;
    EXPECT_EQ(pages::arrangedOrder(Arrangement::Interleave, 6), (Order{0, 3, 1, 4, 2, 5}));
    EXPECT_EQ(pages::arrangedOrder(Arrangement::InterleaveReversed, 6), (Order{0, 5, 1, 4, 2, 3}));
    EXPECT_EQ(pages::arrangedOrder(Arrangement::Reverse, 3), (Order{2, 1, 0}));
    EXPECT_EQ(pages::arrangedOrder(Arrangement::Interleave, 0), Order{});
    // An odd count has a front without its back (or the reverse): no guess.
    EXPECT_THROW(pages::arrangedOrder(Arrangement::InterleaveReversed, 5), Error);
}

// Fronts 1-5, then the stack turned over: backs 5-1. Interleaved reversed they become 1F 1B 2F
// 2B ..., each page's files (and twin, and title) under its new position's name. Pages outside
// the chosen ones stay.
TEST(PageStore, ArrangePagesInterleavesTheSidesAndRenumbersTheFiles) {
    Fixture f;
    const Names scanned = {"1F", "2F", "3F", "4F", "5F", "5B", "4B", "3B", "2B", "1B"};
    f.page("img0001.jpg", "cover");
    for (std::size_t i = 0; i < scanned.size(); ++i)
        f.page(pages::pageFileName(int(i) + 2), scanned[i]);
    f.dir.write("img0011.tif", "twin of 1B");
    f.dir.write("pages.ini", "[Pages]\nimg0011.jpg=Back of the first sheet\n");
    f.store.LoadAllPages();
    std::vector<int> positions;
    for (int i = 1; i <= 10; ++i)
        positions.push_back(i);
    f.store.ArrangePages(positions,
                         pages::arrangedOrder(pages::Arrangement::InterleaveReversed, 10));
    EXPECT_EQ(f.labels(),
              (Names{"cover", "1F", "1B", "2F", "2B", "3F", "3B", "4F", "4B", "5F", "5B"}));
    Names expectedNames;
    for (int i = 0; i <= 10; ++i)
        expectedNames.push_back(pages::pageFileName(i));
    EXPECT_EQ(f.names(), expectedNames);
    EXPECT_EQ(f.dir.read("img0002.tif"), "twin of 1B");
    EXPECT_EQ(f.title("img0002.jpg"), "Back of the first sheet");
    EXPECT_EQ(f.titles()[3], "Page 4");

    // An order that leaves a page out (or names one twice) changes nothing.
    const Names before = f.labels();
    EXPECT_THROW(f.store.ArrangePages({0, 1, 2}, {0, 0, 1}), Error);
    EXPECT_THROW(f.store.ArrangePages({0, 1}, {1, 0, 2}), Error);
    EXPECT_THROW(f.store.ArrangePages({2, 1}, {1, 0}), Error);
    EXPECT_EQ(f.labels(), before);
    EXPECT_EQ(f.names(), expectedNames);
}

TEST(PageStore, RenumberingNeverOverwritesAnotherFile) {
    Fixture f;
    f.page("img0001.jpg", "A");
    f.page("img0000.jpg", "B");
    // Pages added in this order: A (img0001) first, B (img0000) second, so each one's target
    // name is the other's file.
    f.store.AddPage(f.dir.file("img0001.jpg"));
    f.store.AddPage(f.dir.file("img0000.jpg"));
    f.store.NormalizeFileNames();
    EXPECT_EQ(f.labels(), (Names{"A", "B"}));
    EXPECT_EQ(FakeCodec::labelOf(f.dir.file("img0000.jpg")), "B");
    EXPECT_EQ(FakeCodec::labelOf(f.dir.file("img0001.jpg")), "A");

    // A stray temporary name blocks only its own page in MovePage.
    f.dir.write("img0000a.jpg", "stray");
    f.store.MovePage(1, 0);
    EXPECT_EQ(f.labels(), (Names{"B", "A"}));
    EXPECT_EQ(f.dir.read("img0000a.jpg"), "stray");
}

TEST(PageStore, NormalizeFileNamesNumbersFromZeroInGalleryOrder) {
    Fixture f;
    f.page("img0005.jpg", "A");
    f.page("img0009.jpg", "B");
    f.dir.write("img0009.tif", "twin B");
    f.dir.write("pages.ini", "[Pages]\nimg0009.jpg=Bee\n");
    f.store.LoadAllPages();
    f.store.NormalizeFileNames();
    EXPECT_EQ(f.names(), (Names{"img0000.jpg", "img0001.jpg"}));
    EXPECT_EQ(f.dir.read("img0001.tif"), "twin B");
    EXPECT_EQ(f.title("img0001.jpg"), "Bee");
    EXPECT_EQ(f.store.NextPageNumber(), 2);
}

TEST(PageStore, DeletePageSetsFilesAsideAndShiftsContents) {
    Fixture f;
    for (const char* n : {"img0001", "img0002", "img0003"}) {
        f.page(std::string(n) + ".jpg", n);
        f.dir.write(std::string(n) + ".tif", "twin");
    }
    f.dir.write("img0002.jp1", "older");
    f.dir.write("img0002.jpg.old", "an earlier deletion");
    f.dir.write("pages.ini", "[Pages]\nimg0003.jpg=Third\n");
    f.store.LoadAllPages();
    f.host.calls.clear();
    f.prompts.messageAnswers = {MsgButton::Yes};

    f.store.DeletePage(1);
    EXPECT_EQ(f.prompts.messages(), (Names{"Delete this page?"}));
    EXPECT_EQ(f.prompts.shown[0].icon, MsgIcon::Warning);
    EXPECT_EQ(f.labels(), (Names{"img0001", "img0003"}));
    EXPECT_EQ(f.names(), (Names{"img0001.jpg", "img0003.jpg"})); // names are kept
    EXPECT_EQ(f.titles(), (Names{"Page 1", "Third"}));
    EXPECT_EQ(f.folderFiles(),
              (Names{"img0001.jpg", "img0001.tif", "img0002.jp1.old", "img0002.jpg.old",
                     "img0002.tif.old", "img0003.jpg", "img0003.tif", "pages.ini"}));
    EXPECT_EQ(FakeCodec::labelOf(f.dir.file("img0002.jpg.old")), "img0002"); // replaced
    EXPECT_EQ(f.host.calls, (Names{"disable", "removed 1", "enable", "next file label"}));
    EXPECT_EQ(f.host.statuses.back(), "Page deleted (timed)");
    EXPECT_TRUE(f.host.galleryEnabled);
    EXPECT_EQ(f.store.NextPageNumber(), 4);

    // At the next start the set-aside files are erased.
    f.store.PurgeDeletedPages();
    EXPECT_EQ(f.folderFiles(),
              (Names{"img0001.jpg", "img0001.tif", "img0003.jpg", "img0003.tif", "pages.ini"}));
}

TEST(PageStore, DeletePageAsksUnlessConfirmationIsOff) {
    Fixture f;
    f.page("img0001.jpg", "A");
    f.store.LoadAllPages();
    f.prompts.messageAnswers = {MsgButton::No};
    f.store.DeletePage(0);
    EXPECT_EQ(f.store.count(), 1);
    EXPECT_TRUE(f.dir.exists("img0001.jpg"));
    EXPECT_TRUE(f.host.enabled);

    f.confirm = false;
    f.store.DeletePage(0);
    EXPECT_EQ(f.prompts.messages().size(), 1u); // not asked the second time
    EXPECT_EQ(f.store.count(), 0);
    EXPECT_TRUE(f.dir.exists("img0001.jpg.old"));
}

TEST(PageStore, PageThatCannotBeSetAsideStaysUnticked) {
    Fixture f;
    f.page("img0001.jpg", "A");
    f.store.LoadAllPages();
    // A non-empty folder under the set-aside name: neither removable nor replaceable.
    std::filesystem::create_directories(f.dir.path() / "img0001.jpg.old" / "inside");
    f.confirm = false;
    f.store.DeletePage(0);
    EXPECT_EQ(f.store.count(), 1);
    EXPECT_FALSE(f.store.page(0).selected);
    EXPECT_EQ(f.prompts.messages(), (Names{"Unable to delete file"}));
    EXPECT_EQ(f.prompts.shown[0].icon, MsgIcon::Error);
    EXPECT_EQ(f.host.statuses.back(), "");
    EXPECT_TRUE(f.host.enabled && f.host.galleryEnabled);
    EXPECT_TRUE(f.dir.exists("img0001.jpg"));
}

TEST(PageStore, DeleteAllPagesSetsEverythingAside) {
    Fixture f;
    f.page("img0001.jpg", "A");
    f.page("img0002.jpg", "B");
    f.dir.write("img0001.tif", "t");
    f.dir.write("img0002.tif", "t2");
    f.dir.write("img0001.ti1", "t1");
    f.dir.write("img0001.tif.old", "older");
    f.dir.write("pages.ini", "[Pages]\nimg0001.jpg=A title\n");
    f.store.LoadAllPages();
    f.store.DeleteAllPages();
    EXPECT_EQ(f.store.count(), 0);
    EXPECT_EQ(f.folderFiles(), (Names{"img0001.jpg.old", "img0001.ti1.old", "img0001.tif.old",
                                      "img0002.jpg.old", "img0002.tif.old"}));
    EXPECT_EQ(f.dir.read("img0001.tif.old"), "t");
    EXPECT_EQ(f.host.statuses.back(), "All pages deleted (timed)");
    EXPECT_EQ(f.host.calls.back(), "next file label");
    EXPECT_EQ(f.store.NextPageNumber(), 3);
}

TEST(PageStore, TitlesSurviveRestartsAndPageTitlesAreRenumbered) {
    Fixture f;
    for (const char* n : {"img0001.jpg", "img0002.jpg", "img0003.jpg", "img0004.jpg"})
        f.page(n, n);
    f.store.LoadAllPages();
    f.store.setTitle(0, "Page 9");
    f.store.setTitle(1, "");
    f.store.setTitle(2, "Page 7 of contract");
    f.store.setTitle(3, "page 9 is lower case");
    f.store.SaveTitle(1);
    EXPECT_EQ(f.title("img0002.jpg"), "");
    f.store.SaveTitles();
    EXPECT_EQ(f.titles(), (Names{"Page 1", "", "Page 3", "page 9 is lower case"}));
    EXPECT_EQ(f.dir.read("pages.ini"), "[Pages]\nimg0002.jpg=\nimg0004.jpg=page 9 is lower case\n");

    Fixture again;
    PageStore restarted(f.dir.folder(), again.host, again.prompts, again.codec);
    restarted.LoadAllPages();
    EXPECT_EQ(restarted.page(1).title, ""); // empty, not "Page 2"
    EXPECT_EQ(restarted.page(2).title, "Page 3");

    // A default title is not written by SaveTitle; going back to it drops the stored title.
    restarted.SaveTitle(0);
    EXPECT_EQ(f.title("img0001.jpg"), "<none>");
    restarted.setTitle(3, "Page 4");
    restarted.SaveTitle(3);
    EXPECT_EQ(f.title("img0004.jpg"), "<none>");
    EXPECT_EQ(f.title("img0002.jpg"), "");
}

// Marks are kept beside the titles, in a section older builds do not read, so their titles
// stay readable. A repeat mark names the file it repeats and shows that page's position now.
TEST(PageStore, MarksSurviveRestartsFollowTheirPagesAndGoWhenDismissed) {
    Fixture f;
    f.confirm = false;
    for (const char* n : {"img0001.jpg", "img0002.jpg", "img0003.jpg", "img0004.jpg"})
        f.page(n, n);
    f.store.LoadAllPages();
    f.store.setTitle(0, "Cover");
    f.store.SaveTitle(0);
    f.store.setMark(2, {false, f.dir.file("img0002.jpg")});
    f.store.setMark(3, {true, ""});
    EXPECT_EQ(f.store.markText(2), "Possible repeat of page 2");
    EXPECT_EQ(f.store.markText(3), "Possible double feed");
    EXPECT_EQ(f.store.markText(0), "");
    EXPECT_EQ(f.host.calls.back(), "changed 3");
    f.store.SaveTitles();
    EXPECT_EQ(f.dir.read("pages.ini"), "[Pages]\nimg0001.jpg=Cover\n[Marks]\n"
                                       "img0003.jpg=repeat img0002.jpg\nimg0004.jpg=double feed\n");

    const auto restart = [&f] {
        auto again = std::make_unique<Fixture>();
        auto store =
            std::make_unique<PageStore>(f.dir.folder(), again->host, again->prompts, again->codec);
        store->LoadAllPages();
        return std::make_pair(std::move(again), std::move(store));
    };
    {
        auto [again, store] = restart();
        EXPECT_EQ(store->page(0).title, "Cover");
        EXPECT_EQ(store->markText(2), "Possible repeat of page 2");
        EXPECT_EQ(store->markText(3), "Possible double feed");
    }

    // Pages A B C D -> A C D B: the files are renumbered, the marks follow their pages and the
    // repeat now names page 4.
    f.store.MovePage(1, 3);
    EXPECT_EQ(f.labels(), (Names{"img0001.jpg", "img0003.jpg", "img0004.jpg", "img0002.jpg"}));
    EXPECT_EQ(f.store.markText(1), "Possible repeat of page 4");
    EXPECT_EQ(f.store.page(1).mark.repeatOf, f.dir.file("img0003.jpg"));
    EXPECT_EQ(f.store.markText(2), "Possible double feed");
    {
        auto [again, store] = restart();
        EXPECT_EQ(store->markText(1), "Possible repeat of page 4");
        EXPECT_EQ(store->markText(2), "Possible double feed");
        EXPECT_EQ(store->page(0).title, "Cover");
    }

    // Dismissed on the tile: gone at once and after a restart.
    f.store.DismissMark(2);
    EXPECT_TRUE(f.store.page(2).mark.empty());
    EXPECT_EQ(restart().second->markText(2), "");

    // The page repeated is deleted: the repeat mark goes with it.
    f.store.DeletePage(3);
    EXPECT_TRUE(f.store.page(1).mark.empty());
    EXPECT_EQ(f.dir.read("pages.ini"), "[Pages]\nimg0000.jpg=Cover\n");

    // A repeat of a file that is gone by the next start names no page, not even one that takes
    // the name later.
    settings::SettingsFile(f.dir.file("pages.ini"))
        .WriteString("Marks", "img0002.jpg", "repeat img0009.jpg");
    auto [again, store] = restart();
    EXPECT_TRUE(store->page(2).mark.empty());
    f.page("img0009.jpg", "new");
    store->AddPage(f.dir.file("img0009.jpg"));
    EXPECT_EQ(store->markText(2), "");
}

// A page's skew is kept beside its marks: it follows the page when pages move, survives a
// restart, and goes from pages.ini when it is set to 0; text that is no angle reads as none.
TEST(PageStore, SkewsSurviveRestartsAndFollowTheirPages) {
    Fixture f;
    for (const char* n : {"img0001.jpg", "img0002.jpg", "img0003.jpg"})
        f.page(n, n);
    f.store.LoadAllPages();
    f.store.setSkew(1, -1.756);
    f.store.setSkew(2, 0.4);
    EXPECT_DOUBLE_EQ(f.store.page(1).skew, -1.76);
    EXPECT_EQ(f.dir.read("pages.ini"), "[Skew]\nimg0002.jpg=-1.76\nimg0003.jpg=0.4\n");

    // A B C -> B A C, renumbered from 0: the angle goes with its page to its new name.
    f.store.MovePage(1, 0);
    EXPECT_EQ(f.labels(), (Names{"img0002.jpg", "img0001.jpg", "img0003.jpg"}));
    EXPECT_EQ(f.dir.read("pages.ini"), "[Skew]\nimg0000.jpg=-1.76\nimg0002.jpg=0.4\n");
    {
        Fixture again;
        PageStore store(f.dir.folder(), again.host, again.prompts, again.codec);
        store.LoadAllPages();
        EXPECT_DOUBLE_EQ(store.page(0).skew, -1.76);
        EXPECT_DOUBLE_EQ(store.page(1).skew, 0);
        EXPECT_DOUBLE_EQ(store.page(2).skew, 0.4);
    }
    f.store.setSkew(2, 0);
    EXPECT_EQ(f.dir.read("pages.ini"), "[Skew]\nimg0000.jpg=-1.76\n");
    EXPECT_DOUBLE_EQ(pages::storedSkew(f.dir.folder(), "img0000.jpg"), -1.76);
    for (const char* junk : {"", "abc", "1.5x", "90", "nan", "1,5"})
        EXPECT_DOUBLE_EQ(pages::parseSkewValue(junk), 0) << junk;
}

// The stored forms of marks, old and new, read back to the same mark and show their text; a
// blank page is marked beside the feed marks, and text the reader does not know is no mark.
TEST(PageMark, StoredFormsReadBackAndShowTheirText) {
    using pages::PageMark;
    const std::string dir = "/pages/";
    const struct {
        PageMark mark;
        std::string stored, shown;
    } cases[] = {
        {{true, "", false}, "double feed", "Possible double feed"},
        {{false, dir + "img0002.jpg", false}, "repeat img0002.jpg", "Possible repeat of page 2"},
        {{true, dir + "img0002.jpg", false},
         "double feed, repeat img0002.jpg",
         "Possible double feed, possible repeat of page 2"},
        {{false, "", true}, "blank", "Possible blank page"},
        {{true, "", true}, "double feed, blank", "Possible double feed, possible blank page"},
        {{false, dir + "blank, x.jpg", true},
         "blank, repeat blank, x.jpg",
         "Possible blank page, possible repeat of page 2"},
        {{true, dir + "img0002.jpg", true},
         "double feed, blank, repeat img0002.jpg",
         "Possible double feed, possible blank page, possible repeat of page 2"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pages::markValue(c.mark), c.stored);
        EXPECT_EQ(pages::parseMarkValue(c.stored, dir), c.mark) << c.stored;
        EXPECT_EQ(pages::markText(c.mark, 2), c.shown);
    }
    for (const char* unknown : {"blanket", "blank,", "blank double feed", "double feed, blan"})
        EXPECT_TRUE(pages::parseMarkValue(unknown, dir).empty()) << unknown;
}

TEST(PageStore, FailedTitleWriteKeepsTheOldTitles) {
    Fixture f;
    f.page("img0001.jpg", "A");
    f.dir.write("pages.ini", "[Pages]\nimg0001.jpg=Kept\n");
    f.store.LoadAllPages();
    f.store.setTitle(0, "New");
    // The write fails half way, as on a full disk: no file may grow past a few bytes (this
    // holds for root too, where permissions would not stop it).
    struct FileSizeLimit {
        rlimit old{};
        void (*oldHandler)(int);
        FileSizeLimit() : oldHandler(std::signal(SIGXFSZ, SIG_IGN)) {
            ::getrlimit(RLIMIT_FSIZE, &old);
            rlimit small = old;
            small.rlim_cur = 10;
            ::setrlimit(RLIMIT_FSIZE, &small);
        }
        ~FileSizeLimit() {
            ::setrlimit(RLIMIT_FSIZE, &old);
            std::signal(SIGXFSZ, oldHandler);
        }
    };
    try {
        const FileSizeLimit limit;
        f.store.SaveTitles();
        FAIL() << "title write succeeded";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), ("Unable to write to " + f.dir.file("pages.ini")).c_str());
    }
    EXPECT_EQ(f.dir.read("pages.ini"), "[Pages]\nimg0001.jpg=Kept\n");
    EXPECT_EQ(f.title("img0001.jpg"), "Kept");
}

TEST(PageStore, SetAsideAndPurgeAtStartUp) {
    Fixture f;
    for (const char* n : {"img0001.jpg", "img0001.tif", "img0002.jpg", "a.jp2.old", "b.TI1.OLD",
                          "c.pdf.old", "d.jpg.old", "tmp.pdf", "pages.ini"})
        f.dir.write(n, "x");
    f.store.SetAsidePageFiles();
    EXPECT_EQ(f.store.count(), 0);
    EXPECT_EQ(f.folderFiles(),
              (Names{"a.jp2.old", "b.TI1.OLD", "c.pdf.old", "d.jpg.old", "img0001.jpg.old",
                     "img0001.tif.old", "img0002.jpg.old", "pages.ini", "tmp.pdf"}));
    f.store.PurgeDeletedPages();
    EXPECT_EQ(f.folderFiles(), (Names{"c.pdf.old", "pages.ini", "tmp.pdf"}));
    // Only the page JPEGs have thumbnails to drop.
    std::sort(f.codec.forgotten.begin(), f.codec.forgotten.end());
    EXPECT_EQ(f.codec.forgotten,
              (Names{f.dir.file("a.jp2.old"), f.dir.file("d.jpg.old"),
                     f.dir.file("img0001.jpg.old"), f.dir.file("img0002.jpg.old")}));
}

TEST(PageStore, RotatePageReloadsThePage) {
    Fixture f;
    f.page("img0001.jpg", "A", 800, 1100);
    f.dir.write("pages.ini", "[Pages]\nimg0001.jpg=Kept\n");
    f.store.LoadAllPages();
    f.host.calls.clear();
    f.store.RotatePage(0, 90);
    EXPECT_EQ(f.codec.rotated,
              (Names{f.dir.file("img0001.jpg") + " " + f.dir.file("img0001.tif") + " 90"}));
    EXPECT_EQ(f.store.page(0).imageWidth, 1100);
    EXPECT_EQ(f.store.page(0).imageHeight, 800);
    EXPECT_EQ(f.host.calls, (Names{"disable", "changed 0", "enable"}));
    EXPECT_THROW(f.store.RotatePage(0, 45), Error);
}

namespace {

// XDG_DATA_HOME set for one test, as the desktop sets it; the old value comes back after.
class DataHome {
public:
    explicit DataHome(const std::string& path) {
        if (const char* v = std::getenv("XDG_DATA_HOME"))
            old_ = v;
        ::setenv("XDG_DATA_HOME", path.c_str(), 1);
    }
    ~DataHome() {
        if (old_)
            ::setenv("XDG_DATA_HOME", old_->c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
    }

private:
    std::optional<std::string> old_;
};

std::string readAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The files of a folder, sorted ("" for a folder that is not there).
Names filesIn(const std::filesystem::path& folder) {
    Names out;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; ++it)
        out.push_back(it->path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// A page folder whose name needs percent-encoding in a .trashinfo, beside a data folder.
struct TrashFixture {
    test::TempDir dir;
    std::filesystem::path data = dir.path() / "data";
    DataHome home{data.string()};
    std::filesystem::path pagesFolder = dir.path() / "My Scans ü";
    test::RecordingHost host;
    test::ScriptedPrompts prompts;
    FakeCodec codec;
    std::unique_ptr<PageStore> store;

    TrashFixture() {
        std::filesystem::create_directories(pagesFolder);
        store = std::make_unique<PageStore>(pagesFolder.string(), host, prompts, codec,
                                            [] { return false; });
    }
    void write(const std::string& name, const std::string& bytes) const {
        std::ofstream(pagesFolder / name, std::ios::binary) << bytes;
    }
    std::filesystem::path trash() const { return data / "Trash"; }
    // What Path= of a .trashinfo holds for a page file of the folder.
    std::string pathValue(const std::string& name) const {
        return std::filesystem::canonical(dir.path()).string() + "/My%20Scans%20%C3%BC/" + name;
    }
};

} // namespace

// Every way of deleting pages ends in the Trash, the page beside its twin, each recorded under
// the name the gallery reads (without ".old"), so a file manager's Restore brings it back. An
// older set-aside copy in the way goes there too, at once, instead of being replaced; the
// second copy then takes the next free name for the page and its twin alike.
TEST(PageStoreTrash, DeletedPagesGoToTheTrashWithTheirTwins) {
    const struct {
        const char* name;
        std::function<void(PageStore&)> remove;
    } cases[] = {
        {"Delete page", [](PageStore& s) { s.DeletePage(0); }},
        {"Delete all pages", [](PageStore& s) { s.DeleteAllPages(); }},
        {"set aside at start", [](PageStore& s) { s.SetAsidePageFiles(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TrashFixture f;
        f.write("img0003.jpg", FakeCodec::content(800, 1100, 200, "new"));
        f.write("img0003.tif", "new twin");
        f.write("img0003.jpg.old", "old page");
        f.write("img0003.tif.old", "old twin");
        f.write("img0003.ti1.old", "old older twin");
        f.store->LoadAllPages();

        c.remove(*f.store);
        f.store->PurgeDeletedPages(); // the next start

        EXPECT_EQ(filesIn(f.pagesFolder), Names{});
        const auto files = f.trash() / "files";
        EXPECT_EQ(filesIn(files), (Names{"img0003 (2).jpg", "img0003 (2).tif", "img0003.jpg",
                                         "img0003.ti1", "img0003.tif"}));
        EXPECT_EQ(readAll(files / "img0003.jpg"), "old page");
        EXPECT_EQ(readAll(files / "img0003.tif"), "old twin");
        EXPECT_EQ(FakeCodec::labelOf((files / "img0003 (2).jpg").string()), "new");
        EXPECT_EQ(readAll(files / "img0003 (2).tif"), "new twin");
        EXPECT_EQ(
            filesIn(f.trash() / "info"),
            (Names{"img0003 (2).jpg.trashinfo", "img0003 (2).tif.trashinfo",
                   "img0003.jpg.trashinfo", "img0003.ti1.trashinfo", "img0003.tif.trashinfo"}));
        const std::pair<std::string, std::string> recorded[] = {
            {"img0003.jpg", "img0003.jpg"},
            {"img0003 (2).jpg", "img0003.jpg"},
            {"img0003 (2).tif", "img0003.tif"},
            {"img0003.ti1", "img0003.ti1"},
        };
        for (const auto& [name, original] : recorded) {
            SCOPED_TRACE(name);
            const std::string info = readAll(f.trash() / "info" / (name + ".trashinfo"));
            const std::string head =
                "[Trash Info]\nPath=" + f.pathValue(original) + "\nDeletionDate=";
            ASSERT_EQ(info.substr(0, head.size()), head);
            // Local time, YYYY-MM-DDThh:mm:ss.
            const std::string date = info.substr(head.size());
            EXPECT_EQ(date.size(), 20u) << date;
            EXPECT_EQ(date.find_first_not_of("0123456789-:T\n"), std::string::npos) << date;
            EXPECT_EQ(date.substr(4, 1) + date.substr(7, 1) + date.substr(10, 1), "--T");
        }
        // All of them went to the Trash: nothing to report.
        for (const std::string& s : f.host.statuses)
            EXPECT_EQ(s.find("Trash"), std::string::npos) << s;
        EXPECT_EQ(f.store->NextPageNumber(), 1);
    }
}

// Where no Trash can be had for the page folder, deleted pages are erased as before, and the
// status line says so rather than leaving the user to believe they are in the Trash.
TEST(PageStoreTrash, WithoutATrashDeletedPagesAreErasedAndTheStatusLineSaysSo) {
    TrashFixture f;
    // A data folder below a plain file: no Trash can be made there.
    std::ofstream(f.dir.path() / "plain") << "x";
    DataHome noTrash((f.dir.path() / "plain" / "data").string());
    f.write("img0001.jpg", FakeCodec::content(800, 1100, 200, "A"));
    f.write("img0001.tif", "twin");
    f.write("img0001.jpg.old", "older");
    f.store->LoadAllPages();

    f.store->DeletePage(0); // the older set-aside copy is in the way
    const std::string note =
        "No Trash for " + f.pagesFolder.string() + ": deleted pages were erased";
    EXPECT_EQ(f.host.statuses.back(), note);
    EXPECT_EQ(filesIn(f.pagesFolder), (Names{"img0001.jpg.old", "img0001.tif.old"}));
    EXPECT_EQ(f.store->count(), 0);

    f.host.statuses.clear();
    f.store->PurgeDeletedPages();
    EXPECT_EQ(filesIn(f.pagesFolder), Names{});
    EXPECT_EQ(f.host.statuses, Names{note});
    EXPECT_FALSE(std::filesystem::exists(f.dir.path() / "plain" / "data"));
}
