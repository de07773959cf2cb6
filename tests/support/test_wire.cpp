#include "test_wire.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/host/wire/wires.h"

void TestWire::deliver(std::string_view bytes) {
    for (char c : bytes) incoming_.push_back(static_cast<std::uint8_t>(c));
}

std::string TestWire::takeSent() {
    std::string s = std::move(sent_);
    sent_.clear();
    return s;
}

bool TestWire::receiveByte(std::uint8_t& b) {
    if (incoming_.empty()) return false;
    b = incoming_.front();
    incoming_.pop_front();
    return true;
}

bool TestWire::canSend() const { return queued_.size() < capacity_; }

void TestWire::sendByte(std::uint8_t b) {
    // The UART must hold THR while the wire is full.
    if (!canSend()) ADD_FAILURE() << "byte sent to a full wire";
    queued_.push_back(static_cast<char>(b));
}

void TestWire::flush() {
    sent_ += queued_;
    queued_.clear();
    ++flushes_;
}

void TestWire::setDtr(bool on) {
    dtr_ = on;
    if (on) return;
    carrier_ = false;
    if (!modem_) gone_ = true;
}

TestWire& attachTestWire(int index) {
    auto wire = std::make_unique<TestWire>();
    TestWire& w = *wire;
    platform::attachWire(index, std::move(wire));
    return w;
}
