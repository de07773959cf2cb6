// telnet+: the telnet protocol over another wire, for callers with a telnet
// client. The door offers binary transmission, its own echo and no go-aheads, and
// refuses every other option.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "platform/host/wire/layer_wire.h"
#include "platform/host/wire/open_wire.h"

#include <libtelnet.h>

#include "platform/host/wire/telnet_codes.h"
#include "platform/machine/control_codes.h"

namespace platform {

namespace {

constexpr std::uint8_t CARRIAGE_RETURN = ascii::CR;
constexpr std::uint8_t LINE_FEED = ascii::LF;
using ascii::NUL;

// Options the door takes up: `us` whether it agrees to DO, `him` to WILL.
const telnet_telopt_t OPTION_TABLE[] = {
    {telnet::OPTION_BINARY, telnet::WILL, telnet::DO},
    {telnet::OPTION_ECHO, telnet::WILL, telnet::DONT},
    {telnet::OPTION_SUPPRESS_GO_AHEAD, telnet::WILL, telnet::DO},
    {-1, 0, 0},
};

class TelnetWire final : public LayerWire {
public:
    // Decoded bytes waiting for receiveByte, and the door's encoded bytes that may
    // wait for the inner wire.
    static constexpr std::size_t RECEIVE_CAPACITY = 4096;
    static constexpr std::size_t SEND_CAPACITY = 4096;
    // Room kept beyond the door's bytes for the replies to negotiation; a reply is
    // never longer than the request, so reading no more than this room holds keeps
    // a peer that floods requests and never reads from growing it.
    static constexpr std::size_t REPLY_ROOM = 4096;
    // The most one door byte becomes: NUL after a lone CR, then IAC IAC.
    static constexpr std::size_t MAX_ENCODED_PER_BYTE = 3;

    TelnetWire(std::unique_ptr<HostWire> inner, std::string place)
        : LayerWire(std::move(inner), SEND_CAPACITY + REPLY_ROOM), place_(std::move(place)) {
        telnet_ = telnet_init(OPTION_TABLE, &TelnetWire::onEvent, 0, this);
        if (!telnet_) {
            failed_ = true;
            return;
        }
        telnet_negotiate(telnet_, telnet::WILL, telnet::OPTION_BINARY);
        telnet_negotiate(telnet_, telnet::DO, telnet::OPTION_BINARY);
        telnet_negotiate(telnet_, telnet::WILL, telnet::OPTION_ECHO);
        telnet_negotiate(telnet_, telnet::WILL, telnet::OPTION_SUPPRESS_GO_AHEAD);
        telnet_negotiate(telnet_, telnet::DO, telnet::OPTION_SUPPRESS_GO_AHEAD);
        flush();
    }

    ~TelnetWire() override {
        flush();
        if (telnet_) telnet_free(telnet_);
    }

    TelnetWire(const TelnetWire&) = delete;
    TelnetWire& operator=(const TelnetWire&) = delete;

    bool receiveByte(std::uint8_t& b) override {
        if (decodedPos_ == decodedLen_) pull();
        if (decodedPos_ == decodedLen_) return false;
        b = decoded_[decodedPos_++];
        return true;
    }

    bool canSend() const override { return failed_ || dataRoom() >= MAX_ENCODED_PER_BYTE; }

    void sendByte(std::uint8_t b) override { trySendRun(&b, 1); }

    // The bytes that need nothing (no IAC, no CR, none after a CR) are copied in
    // spans; the others are encoded one at a time.
    std::size_t trySendRun(const std::uint8_t* bytes, std::size_t count) override {
        if (failed_) return count;
        std::size_t taken = 0;
        while (taken < count && canSend()) {
            const std::uint8_t b = bytes[taken];
            if (b == telnet::IAC || b == CARRIAGE_RETURN || sentCr_) {
                encode(b);
                ++taken;
                continue;
            }
            const std::size_t span = plainSpan(bytes + taken, std::min(count - taken, dataRoom()));
            std::memcpy(tail(), bytes + taken, span);
            wrote(span);
            taken += span;
        }
        if (!canSend()) handOn();
        return taken;
    }

    bool drained() const override { return failed_ || LayerWire::drained(); }
    bool carrier() override { return !failed_ && LayerWire::carrier(); }
    std::string describe() const override { return "telnet on " + place_; }

private:
    static void onEvent(telnet_t*, telnet_event_t* event, void* self) {
        static_cast<TelnetWire*>(self)->handle(*event);
    }

    void handle(const telnet_event_t& event) {
        switch (event.type) {
        case TELNET_EV_DATA:
            takeData(event.data.buffer, event.data.size);
            break;
        case TELNET_EV_SEND:
            queue({event.data.buffer, event.data.size});
            break;
        case TELNET_EV_DO:
            if (event.neg.telopt == telnet::OPTION_BINARY) binaryOut_ = true;
            break;
        case TELNET_EV_DONT:
            if (event.neg.telopt == telnet::OPTION_BINARY) binaryOut_ = false;
            break;
        case TELNET_EV_COMPRESS:
            // Compression was never offered; an inflating stream would also undo
            // the bound on decoded bytes per byte read.
            if (event.compress.state) failed_ = true;
            break;
        case TELNET_EV_ERROR:
            failed_ = true;
            break;
        default:
            // Sub-negotiations, warnings, commands such as NOP and AYT: ignored.
            break;
        }
    }

    // Enter is one CR, whether the client sends CR NUL or CR LF.
    void takeData(const char* data, std::size_t size) {
        if (failed_) return;
        for (std::size_t i = 0; i < size; ++i) {
            const auto b = static_cast<std::uint8_t>(data[i]);
            if (afterCr_) {
                afterCr_ = false;
                if (b == NUL || b == LINE_FEED) continue;
            }
            afterCr_ = b == CARRIAGE_RETURN;
            if (decodedLen_ < decoded_.size()) decoded_[decodedLen_++] = b;
        }
    }

    // What the door's bytes may still take of the queue; the rest is the replies' room.
    std::size_t dataRoom() const { return queued() < SEND_CAPACITY ? SEND_CAPACITY - queued() : 0; }

    // Outside binary mode a CR alone is sent as CR NUL; IAC is doubled.
    void encode(std::uint8_t b) {
        if (sentCr_ && b != LINE_FEED && !binaryOut_) queue(NUL);
        queue(b);
        if (b == telnet::IAC) queue(telnet::IAC);
        sentCr_ = b == CARRIAGE_RETURN;
    }

    // How many of the first `limit` bytes go out as they are: those before the first
    // IAC or CR.
    static std::size_t plainSpan(const std::uint8_t* bytes, std::size_t limit) {
        if (const void* cr = std::memchr(bytes, CARRIAGE_RETURN, limit))
            limit = static_cast<std::size_t>(static_cast<const std::uint8_t*>(cr) - bytes);
        const void* iac = std::memchr(bytes, telnet::IAC, limit);
        return iac ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(iac) - bytes) : limit;
    }

    // Feeds what the inner wire holds to the protocol until a decoded byte comes
    // out, the decoded buffer is full, or the reply room is used up.
    void pull() {
        decodedPos_ = decodedLen_ = 0;
        if (failed_) return;
        const std::size_t before = queued();
        std::array<char, RECEIVE_CAPACITY> raw;
        std::size_t fed = 0;
        while (decodedLen_ == 0 && fed < RECEIVE_CAPACITY && !failed_) {
            const std::size_t limit = SEND_CAPACITY + REPLY_ROOM;
            if (queued() >= limit) break;
            const std::size_t want = std::min(RECEIVE_CAPACITY - fed, limit - queued());
            std::size_t n = 0;
            std::uint8_t b = 0;
            while (n < want && below().receiveByte(b)) raw[n++] = static_cast<char>(b);
            if (n == 0) break;
            fed += n;
            telnet_recv(telnet_, raw.data(), n);
        }
        if (failed_) decodedLen_ = 0;
        if (queued() != before) flush();  // replies leave at once
    }

    std::string place_;
    telnet_t* telnet_ = nullptr;
    std::array<std::uint8_t, RECEIVE_CAPACITY> decoded_{};
    std::size_t decodedPos_ = 0;
    std::size_t decodedLen_ = 0;
    bool afterCr_ = false;    // the last byte received was a CR
    bool sentCr_ = false;     // the last byte sent was a CR
    bool binaryOut_ = false;  // the client agreed to DO BINARY
    bool failed_ = false;     // the protocol broke down: no carrier
};

}  // namespace

std::unique_ptr<HostWire> wrapInTelnet(std::unique_ptr<HostWire> inner, std::string place) {
    return std::make_unique<TelnetWire>(std::move(inner), std::move(place));
}

}  // namespace platform
