#pragma once
// A recording, scripted source manager for TScanner tests: DSM_Entry is a plain C function, so
// the script lives in one global object that each test sets up.

#include "quillbox/scanning/TScanner.h"
#include "quillbox/scanning/TwainMemory.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace qbx::test {

// One logged call; entry adds one for every call except DAT_STATUS, and count() searches these by
// dat and msg only.
struct Call {
    TW_UINT32 dg;
    TW_UINT16 dat;
    TW_UINT16 msg;
    bool toSource; // a destination identity was given
};

// What a DAT_CAPABILITY call's container held, read as a TW_ONEVALUE whatever the message.
struct CapSet {
    TW_UINT16 cap;
    TW_UINT16 itemType;
    TW_UINT32 item;
};

// What one DAT_IMAGENATIVEXFER attempt returns and the Count that MSG_ENDXFER reports after it.
struct Transfer {
    // Any other code makes the transfer hand back a null handle; TWRC_FAILURE also sets condition
    // for the next DAT_STATUS.
    TW_UINT16 rc = TWRC_XFERDONE;
    // 0 tells the scanner the batch is over; the tests use 0xFFFF to keep it going.
    TW_UINT16 countAfter = 0;
    TW_UINT16 condition = TWCC_SUCCESS;
    // DAT_IMAGEINFO reports this as the X resolution and dpi + 1 as the Y resolution.
    TW_UINT16 dpi = 200;
};

// Tests assign the script fields, let TScanner run, then read the record fields.
struct RecordingManager {
    // Script.
    std::vector<std::string> sources;
    std::string defaultSource; // empty: MSG_GETDEFAULT fails
    bool openDsmFails = false;
    bool openDsFails = false;
    bool enableFails = false;
    bool closeRequestOnEnable = false;  // the user closes the source's dialog
    std::vector<Transfer> transfers;    // XFERREADY is posted on enable when not empty
    int imageInfoFailures = 0;          // that many DAT_IMAGEINFO calls fail first
    int userSelectChoice = -1;          // -1: the dialog is cancelled
    std::vector<TW_UINT16> refusedCaps; // MSG_SET of these fails with TWCC_CAPUNSUPPORTED

    // Record.
    std::vector<Call> calls;
    // Appended before the refusal check, so a refused capability is still recorded.
    std::vector<CapSet> caps;
    // Copied before enableFails is checked, so a failed enable still shows the settings it was
    // given.
    TW_USERINTERFACE enabledWith{};
    // Overwritten on every logged call and read only up to the first NUL in ProductName.
    std::string originProductName;
    // Counts MSG_RESET calls on DAT_PENDINGXFERS.
    int resets = 0;
    bool sourceOpen = false;

    // State.
    TW_PROXYWINDOW* proxy = nullptr;
    // Cursor for MSG_GETFIRST and MSG_GETNEXT.
    std::size_t next = 0;
    // Index into transfers, read by DAT_IMAGEINFO and DAT_IMAGENATIVEXFER; at() throws once it
    // runs past the end.
    std::size_t transferIndex = 0;
    // Set by fail(), then reported and cleared by the next DAT_STATUS.
    TW_UINT16 condition = TWCC_SUCCESS;

    // The static pointer is returned by reference so tests can assign it. entry is reached through
    // it without a check, so a test must set it before the scanner calls in.
    static RecordingManager*& current() {
        static RecordingManager* m = nullptr;
        return m;
    }

    // Each matching call adds the bool as 0 or 1. dg and the destination flag are ignored.
    int count(TW_UINT16 dat, TW_UINT16 msg) const {
        int n = 0;
        for (const auto& c : calls)
            n += c.dat == dat && c.msg == msg;
        return n;
    }

    // Stores the condition code that DAT_STATUS will report, and answers TWRC_FAILURE.
    TW_UINT16 fail(TW_UINT16 cc) {
        condition = cc;
        return TWRC_FAILURE;
    }

    // Zeroes the whole field, then copies at most 33 bytes. A longer name is cut, and with TWAIN's
    // 34-byte TW_STR32 the last byte stays NUL.
    static void setName(TW_IDENTITY& id, const std::string& name) {
        std::memset(id.ProductName, 0, sizeof id.ProductName);
        std::memcpy(id.ProductName, name.data(), std::min<std::size_t>(name.size(), 33));
    }

    // Dispatches on dat, then on msg. Anything the switch does not handle fails with
    // TWCC_BADPROTOCOL.
    TW_UINT16 entry(TW_IDENTITY* origin, TW_IDENTITY* dest, TW_UINT32 dg, TW_UINT16 dat,
                    TW_UINT16 msg, void* data) {
        // Handled before logging, so status queries never show up in calls or counts. Clearing
        // condition means a second query reads TWCC_SUCCESS.
        if (dat == DAT_STATUS) {
            static_cast<TW_STATUS*>(data)->ConditionCode = condition;
            condition = TWCC_SUCCESS;
            return TWRC_SUCCESS;
        }
        calls.push_back({dg, dat, msg, dest != nullptr});
        originProductName = origin->ProductName;
        switch (dat) {
        case DAT_PARENT:
            // Only MSG_OPENDSM keeps the proxy. MSG_CLOSEDSM and the other DAT_PARENT messages
            // just succeed.
            if (msg == MSG_OPENDSM) {
                if (openDsmFails)
                    return fail(TWCC_BUMMER);
                proxy = static_cast<TW_PROXYWINDOW*>(data);
            }
            return TWRC_SUCCESS;
        case DAT_IDENTITY: {
            auto* id = static_cast<TW_IDENTITY*>(data);
            switch (msg) {
            // GETFIRST rewinds and then runs the GETNEXT code. With sources {"Alpha", "Beta"}:
            // GETFIRST gives Alpha, GETNEXT gives Beta, and the next GETNEXT gives TWRC_ENDOFLIST.
            case MSG_GETFIRST:
                next = 0;
                [[fallthrough]];
            case MSG_GETNEXT:
                if (next >= sources.size())
                    return TWRC_ENDOFLIST;
                *id = TW_IDENTITY{};
                setName(*id, sources[next++]);
                return TWRC_SUCCESS;
            case MSG_GETDEFAULT:
                // An empty default reads as "no default source".
                if (defaultSource.empty())
                    return fail(TWCC_NODS);
                *id = TW_IDENTITY{};
                setName(*id, defaultSource);
                return TWRC_SUCCESS;
            // A negative choice cancels. Otherwise the chosen name becomes the default, so a later
            // MSG_GETDEFAULT returns it; an index past the list makes at() throw.
            case MSG_USERSELECT:
                if (userSelectChoice < 0)
                    return TWRC_CANCEL;
                defaultSource = sources.at(userSelectChoice);
                setName(*id, defaultSource);
                return TWRC_SUCCESS;
            // Writes an Id into the caller's identity and marks the source open, which the tests
            // check after a session.
            case MSG_OPENDS:
                if (openDsFails)
                    return fail(TWCC_MAXCONNECTIONS);
                id->Id = 42;
                sourceOpen = true;
                return TWRC_SUCCESS;
            case MSG_CLOSEDS:
                sourceOpen = false;
                return TWRC_SUCCESS;
            }
            return fail(TWCC_BADPROTOCOL);
        }
        case DAT_CAPABILITY: {
            auto* cap = static_cast<TW_CAPABILITY*>(data);
            TW_ONEVALUE one;
            // The container is read as a TW_ONEVALUE whichever message was sent.
            std::memcpy(&one, qbx::scanning::twainLock(cap->hContainer), sizeof one);
            caps.push_back({cap->Cap, one.ItemType, one.Item});
            if (std::find(refusedCaps.begin(), refusedCaps.end(), cap->Cap) != refusedCaps.end())
                return fail(TWCC_CAPUNSUPPORTED);
            return TWRC_SUCCESS;
        }
        case DAT_USERINTERFACE:
            // The proxy post reaches the scanner's message loop. A close request takes priority
            // over transfers, and only one XFERREADY is posted per enable, whatever the batch
            // size.
            if (msg == MSG_ENABLEDS) {
                enabledWith = *static_cast<TW_USERINTERFACE*>(data);
                if (enableFails)
                    return fail(TWCC_OPERATIONERROR);
                if (closeRequestOnEnable)
                    proxy->PostMessage(proxy->Context, MSG_CLOSEDSREQ);
                else if (!transfers.empty())
                    proxy->PostMessage(proxy->Context, MSG_XFERREADY);
            }
            return TWRC_SUCCESS;
        // Echoes the proxy message back and claims it as a source event, so every message the loop
        // pumps reaches the scanner as a TWAIN message.
        case DAT_EVENT: {
            auto* ev = static_cast<TW_EVENT*>(data);
            const auto* m = static_cast<TW_PROXYMSG*>(ev->pEvent);
            ev->TWMessage = m->Message;
            return TWRC_DSEVENT;
        }
        case DAT_IMAGEINFO: {
            // The scripted failures are used up first; each call takes one.
            if (imageInfoFailures > 0) {
                --imageInfoFailures;
                return fail(TWCC_OPERATIONERROR);
            }
            auto* info = static_cast<TW_IMAGEINFO*>(data);
            const auto& t = transfers.at(transferIndex);
            info->XResolution = {static_cast<TW_INT16>(t.dpi), 0};
            // The Frac field is non-zero, so a reader keeping only Whole sees dpi + 1, for example
            // 301 for 300.
            info->YResolution = {static_cast<TW_INT16>(t.dpi + 1), 0x8000};
            return TWRC_SUCCESS;
        }
        case DAT_IMAGENATIVEXFER: {
            const auto& t = transfers.at(transferIndex);
            auto* handle = static_cast<TW_HANDLE*>(data);
            // TWRC_FAILURE goes through fail() so its condition is reported. Other codes, such as
            // TWRC_CANCEL, are returned as they are.
            if (t.rc != TWRC_XFERDONE) {
                *handle = nullptr;
                return t.rc == TWRC_FAILURE ? fail(t.condition) : t.rc;
            }
            *handle = qbx::scanning::twainAlloc(64);
            static_cast<unsigned char*>(qbx::scanning::twainLock(*handle))[0] =
                static_cast<unsigned char>(transferIndex + 1);
            return TWRC_XFERDONE;
        }
        case DAT_PENDINGXFERS: {
            auto* p = static_cast<TW_PENDINGXFERS*>(data);
            // A reset zeroes the count without moving to the next transfer.
            if (msg == MSG_RESET) {
                ++resets;
                p->Count = 0;
                return TWRC_SUCCESS;
            }
            // Any other message, such as MSG_ENDXFER, reports the current Transfer's countAfter
            // and then advances. Transfers scripted as {0xFFFF, 0xFFFF, 0} report 0xFFFF, 0xFFFF,
            // then 0.
            p->Count = transfers.at(transferIndex).countAfter;
            ++transferIndex;
            return TWRC_SUCCESS;
        }
        }
        return fail(TWCC_BADPROTOCOL);
    }
};

// Has C linkage and the shape of the manager entry point, so symbol() can return its address as
// DSM_Entry.
extern "C" inline TW_UINT16 recordingEntry(TW_IDENTITY* o, TW_IDENTITY* d, TW_UINT32 dg,
                                           TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
    return RecordingManager::current()->entry(o, d, dg, dat, msg, data);
}

// Hands TScanner the recording manager instead of loading a library; can fail the first loads.
class RecordingLoader : public qbx::scanning::ManagerLoader {
public:
    // The next failLoads calls to load return null; every call is still logged in paths.
    int failLoads = 0;
    std::vector<std::string> paths;
    // Returns this only as a non-null handle; symbol and unload ignore the handle.
    void* load(const std::string& path) override {
        paths.push_back(path);
        if (failLoads > 0) {
            --failLoads;
            return nullptr;
        }
        return this;
    }
    // Only the name DSM_Entry resolves; every other symbol is null.
    void* symbol(void*, const char* name) override {
        return std::strcmp(name, "DSM_Entry") == 0 ? reinterpret_cast<void*>(&recordingEntry)
                                                   : nullptr;
    }
    void unload(void*) override {}
};

} // namespace qbx::test
