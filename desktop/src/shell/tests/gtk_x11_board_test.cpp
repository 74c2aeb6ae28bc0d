// The X11 clipboard board on a virtual X server, against other clients:
// xclip as a well-behaved owner and reader, and owners of the test's own
// that never answer, refuse a target, or keep the clipboard at exit.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "shell/gtk/x11_board.hpp"
#include "shell/tests/piped_child.hpp"
#include "shell/tests/virtual_display.hpp"
#include "test_support/private_bus.hpp"

// Last: Xlib's macros (None, Bool, Status) would clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace quorvane::shell::gtk {
namespace {

using namespace std::chrono_literals;
using quorvane::testing::PipedChild;

template <class F>
bool eventually(F done, std::chrono::milliseconds limit = 5s) {
    return quorvane::testing::PrivateBus::wait_for(done, limit);
}

std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

// An owner of a selection on a connection of its own. With `answering`
// false it never reads its events; otherwise it offers UTF8_STRING and
// "image/png", serves the first and refuses the second. As a clipboard
// manager it takes what a SAVE_TARGETS request offers.
class TestOwner {
public:
    // The window is never mapped. It is there because X gives a selection to a window, and it also
    // holds the property into which a SAVE_TARGETS conversion is written.
    TestOwner(const std::string& display, const char* selection, bool answering)
        : x_(XOpenDisplay(display.c_str())) {
        window_ = XCreateSimpleWindow(x_, DefaultRootWindow(x_), 0, 0, 1, 1, 0, 0, 0);
        selection_ = XInternAtom(x_, selection, False);
        XSetSelectionOwner(x_, selection_, window_, CurrentTime);
        // The round trip makes the server handle the ownership change before the constructor
        // returns, so the test's next call on the board already meets this owner.
        XSync(x_, False);
        // Started in the body because pending_, mutex_ and kept_ are declared after thread_ and
        // must exist before serve() runs. From here until the join only that thread uses x_, so
        // the connection has one user at a time.
        if (answering) thread_ = std::thread([this] { serve(); });
    }
    ~TestOwner() {
        // The order matters: the flag ends the loop, the join waits for its last Xlib call, and
        // only then may the connection close. A silent owner has no thread to join.
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        XCloseDisplay(x_);
    }
    // Empty until serve() has stored a text; the lock is needed because that happens on the other
    // thread.
    std::string kept() {
        std::lock_guard lock(mutex_);
        return kept_;
    }

private:
    void serve() {
        const Atom targets = XInternAtom(x_, "TARGETS", False);
        const Atom utf8 = XInternAtom(x_, "UTF8_STRING", False);
        const Atom png = XInternAtom(x_, "image/png", False);
        const Atom save = XInternAtom(x_, "SAVE_TARGETS", False);
        const Atom clipboard = XInternAtom(x_, "CLIPBOARD", False);
        const Atom mine = XInternAtom(x_, "TEST_OWNER", False);
        Window saving_for = None;
        XSelectInput(x_, window_, PropertyChangeMask);
        while (!stop_) {
            // XNextEvent would block with nothing queued and never see stop_, so the destructor's
            // join would hang. Polling every 5 ms keeps the flag in view.
            if (!XPending(x_)) {
                std::this_thread::sleep_for(5ms);
                continue;
            }
            XEvent e;
            XNextEvent(x_, &e);
            if (e.type == SelectionRequest) {
                const XSelectionRequestEvent& r = e.xselectionrequest;
                XEvent reply{};
                // A property of None means refusal, so the reply starts as one and only the
                // branches that deliver data fill the property in. A request for "image/png"
                // matches no branch and goes out refused.
                reply.xselection = {SelectionNotify, 0, True, x_, r.requestor, r.selection, r.target, None, r.time};
                if (r.target == save) {
                    // Take the clipboard's text from the one leaving, then answer.
                    saving_for = r.requestor;
                    // The conversion is asynchronous: its result comes back to this same loop as a
                    // SelectionNotify. The finished reply is therefore parked here and the loop
                    // goes on, leaving the requestor waiting until the text has arrived.
                    pending_ = reply;
                    pending_.xselection.property = r.property;
                    XConvertSelection(x_, clipboard, utf8, mine, window_, CurrentTime);
                    XFlush(x_);
                    continue;
                }
                if (r.target == targets) {
                    const Atom list[] = {targets, utf8, png};
                    // Xlib takes format 32 data as an array of long-sized items, which Atom is, so
                    // the count is 3 items and not a number of bytes.
                    XChangeProperty(x_, r.requestor, r.property, XA_ATOM, 32, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(list), 3);
                    reply.xselection.property = r.property;
                } else if (r.target == utf8) {
                    // Format 8 counts bytes: 4 for the text, without its closing NUL.
                    XChangeProperty(x_, r.requestor, r.property, utf8, 8, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>("mine"), 4);
                    reply.xselection.property = r.property;
                }
                XSendEvent(x_, r.requestor, False, NoEventMask, &reply);
                XFlush(x_);
            } else if (e.type == SelectionNotify && saving_for != None) {
                Atom type;
                int format;
                unsigned long items, after;
                unsigned char* data = nullptr;
                // The length is in 32-bit units, so 1 << 20 admits up to 4 MiB. True deletes the
                // property once it has been read to its end.
                if (XGetWindowProperty(x_, window_, mine, 0, 1 << 20, True, AnyPropertyType, &type, &format, &items,
                                       &after, &data) == Success && data) {
                    std::lock_guard lock(mutex_);
                    kept_.assign(reinterpret_cast<char*>(data), items);
                }
                if (data) XFree(data);
                // Sent only after kept_ is stored, so whoever waits for this answer can read
                // kept() straight away. It also goes out when the conversion brought no data, so
                // the requestor is not left waiting.
                XSendEvent(x_, saving_for, False, NoEventMask, &pending_);
                XFlush(x_);
                saving_for = None;
            }
        }
    }

    Display* x_;
    Window window_;
    Atom selection_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    XEvent pending_{};
    std::mutex mutex_;
    std::string kept_;
};

class X11Clipboard : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no test meets a null
        // board.
        ASSERT_TRUE(display.running());
        ::setenv("DISPLAY", display.name().c_str(), 1);
        // DISPLAY has to be set by now, since the board is given no display name. The xclip
        // children inherit the same variable.
        board = make_x11_board();
    }

    // Makes xclip the clipboard's owner and returns once the board has counted the change. Closing
    // the input matters, as xclip reads to the end before it takes the selection. With -quiet it
    // stays in the foreground, so the caller must hold the returned object: its destructor ends
    // xclip and the ownership with it.
    std::unique_ptr<PipedChild> serve(const std::vector<std::uint8_t>& bytes, const std::string& target) {
        const std::uint64_t before = board->change_count();
        auto xclip = std::make_unique<PipedChild>(
            std::vector<std::string>{"xclip", "-selection", "clipboard", "-t", target, "-quiet"},
            std::vector<std::string>{});
        xclip->write(std::string(bytes.begin(), bytes.end()));
        xclip->close_input();
        EXPECT_TRUE(eventually([&] { return board->change_count() > before; }));
        return xclip;
    }

    // Gives nothing when xclip exits with an error, as it does with no owner or a refused target;
    // an empty text is still a value. The output is drained before the wait, because a large one
    // would fill the pipe and xclip could not end.
    std::optional<std::string> read(const std::string& target = "UTF8_STRING") {
        PipedChild reader({"xclip", "-selection", "clipboard", "-o", "-t", target}, {});
        reader.close_input();
        std::string out = reader.rest();
        if (reader.wait() != 0) return std::nullopt;
        return out;
    }

    // Declared before the board so that it is destroyed after it, and the board's connection never
    // outlives its server.
    quorvane::testing::VirtualDisplay display;
    std::unique_ptr<Board> board;
};

TEST_F(X11Clipboard, NoOwnerIsAnEmptySnapshot) {
    auto snapshot = board->snapshot();
    ASSERT_TRUE(snapshot);
    EXPECT_TRUE(snapshot->empty());
}

TEST_F(X11Clipboard, AnOwnersBytesAreCopiedAndServedBackByteForByte) {
    // Larger than one request, so both directions go in INCR steps; every
    // byte value, NUL included.
    std::vector<std::uint8_t> image(3 << 20);
    // The fixed seed gives the same 3 MiB on every run, so a mismatch can be reproduced.
    std::mt19937 random(7);
    for (auto& b : image) b = static_cast<std::uint8_t>(random());
    auto xclip = serve(image, "image/png");
    auto snapshot = board->snapshot();
    ASSERT_TRUE(snapshot);
    ASSERT_EQ(snapshot->size(), 1u);
    const auto png = std::find_if(snapshot->front().begin(), snapshot->front().end(),
                                  [](const auto& pair) { return pair.first == "image/png"; });
    ASSERT_NE(png, snapshot->front().end());
    EXPECT_EQ(png->second, image);

    // This takes the clipboard away from xclip, which is still running. The read below is then
    // answered by the board and not by the first owner.
    ASSERT_TRUE(board->put_transient("dictated"));
    ASSERT_TRUE(board->restore(*snapshot));
    const auto back = read("image/png");
    ASSERT_TRUE(back);
    EXPECT_EQ(std::vector<std::uint8_t>(back->begin(), back->end()), image);
}

TEST_F(X11Clipboard, DictatedTextIsServedConcealedAndItsChangeCounted) {
    const std::uint64_t before = board->change_count();
    auto count = board->put_transient("dictated \xE2\x9C\x93");
    ASSERT_TRUE(count);
    EXPECT_GT(*count, before);
    EXPECT_EQ(board->change_count(), *count);
    // The last three bytes are one character, U+2713, so both text targets are checked beyond
    // ASCII.
    EXPECT_EQ(read(), "dictated \xE2\x9C\x93");
    EXPECT_EQ(read("text/plain;charset=utf-8"), "dictated \xE2\x9C\x93");
    EXPECT_EQ(read(kConcealedType), "secret");
    // Read back from ourselves: concealed, so listed without its data.
    auto snapshot = board->snapshot();
    ASSERT_TRUE(snapshot);
    ASSERT_EQ(snapshot->size(), 1u);
    for (const auto& [type, bytes] : snapshot->front()) EXPECT_TRUE(bytes.empty()) << type;
}

TEST_F(X11Clipboard, AnotherOwnerTakingOverIsCountedAndAnEmptyRestoreLeavesNoOwner) {
    ASSERT_TRUE(board->copy("ours"));
    const std::uint64_t ours = board->change_count();
    auto xclip = serve(bytes_of("theirs"), "UTF8_STRING");
    EXPECT_GT(board->change_count(), ours);
    // Owning the clipboard again gives the empty restore something to drop. The xclip started
    // above lost it here and does not take it back.
    ASSERT_TRUE(board->copy("ours again"));
    ASSERT_TRUE(board->restore({}));
    EXPECT_EQ(read(), std::nullopt);
}

TEST_F(X11Clipboard, AnOwnerThatNeverAnswersIsUnreadable) {
    // It owns the selection but reads no events, so the snapshot can end only by the board's own
    // limit on waiting.
    TestOwner silent(display.name(), "CLIPBOARD", false);
    auto snapshot = board->snapshot();
    ASSERT_FALSE(snapshot);
    EXPECT_EQ(snapshot.error(), PasteFailure::unreadable());
}

TEST_F(X11Clipboard, ATargetTheOwnerRefusesIsNotSaved) {
    TestOwner owner(display.name(), "CLIPBOARD", true);
    auto snapshot = board->snapshot();
    // One refused target fails the whole snapshot, although the owner would have served its
    // UTF8_STRING.
    ASSERT_FALSE(snapshot);
    EXPECT_EQ(snapshot.error(), PasteFailure::not_saved());
}

TEST_F(X11Clipboard, AtExitTheClipboardManagerTakesWhatWeServe) {
    TestOwner manager(display.name(), "CLIPBOARD_MANAGER", true);
    ASSERT_TRUE(board->copy("kept after exit"));
    board->hand_over();
    // No polling is needed: the manager answers only after storing the text, and hand_over waits
    // for that answer.
    EXPECT_EQ(manager.kept(), "kept after exit");
}

TEST_F(X11Clipboard, AtExitConcealedTextIsNotHandedToTheManager) {
    TestOwner manager(display.name(), "CLIPBOARD_MANAGER", true);
    ASSERT_TRUE(board->put_transient("QV1-AAAA-BBBB"));
    // A hand-over would wait for the manager's answer, so it would have
    // kept the text before this returns.
    board->hand_over();
    EXPECT_EQ(manager.kept(), "");
}

TEST_F(X11Clipboard, ItsTextReadsBackAndIsEmptiedOnlyWhileItsCountStands) {
    auto ours = board->put_transient("QV1-ours");
    ASSERT_TRUE(ours);
    EXPECT_EQ(board->served_text().value(), "QV1-ours");
    // A count one too low stands for a stale one: the call reports false and the text stays, as
    // the next read shows.
    EXPECT_FALSE(board->clear_if(*ours - 1));
    EXPECT_EQ(read(), "QV1-ours");
    EXPECT_TRUE(board->clear_if(*ours));
    EXPECT_EQ(read(), std::nullopt);
    // An emptied clipboard reads as an empty text, not as a failure.
    EXPECT_EQ(board->served_text().value(), "");

    // Another owner's text reads through it, and a count read before it
    // took over no longer empties it.
    const std::uint64_t before = board->change_count();
    auto xclip = serve(bytes_of("theirs"), "UTF8_STRING");
    EXPECT_EQ(board->served_text().value(), "theirs");
    EXPECT_FALSE(board->clear_if(before));
    EXPECT_EQ(read(), "theirs");
    // What decides is the count and not the owner: with the current one, even xclip's text is
    // emptied.
    EXPECT_TRUE(board->clear_if(board->change_count()));
    EXPECT_EQ(read(), std::nullopt);
}

}  // namespace
}  // namespace quorvane::shell::gtk
