// Sending one message to ten receivers of its type.
#include "textmodel/Message.h"
#include "textmodel/MessageCenter.h"
#include "textmodel/MessageKinds.h"
#include "textmodel/MessageReceiver.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

// Each delivery adds the message's info count, so a send of the three-info message adds 3 to every
// receiver.
class Counter : public MessageReceiver {
public:
    void receiveMessage(const std::shared_ptr<Message>& msg) override { seen += msg->InfoCount(); }
    int64_t seen = 0;
};

struct Fixture {
    // The address of this int is both the message type and the sender that the ten receivers
    // register for.
    int sender = 0;
    std::vector<std::unique_ptr<Counter>> receivers;
    Fixture() {
        for (int i = 0; i < 10; ++i) {
            receivers.push_back(std::make_unique<Counter>());
            MessageCenter::registerForMessage(receivers.back().get(), &sender);
        }
    }
};

void BM_SendMessageToTenReceivers(benchmark::State& state) {
    Fixture f;
    // One message is built before the loop, so only sendMessage is timed.
    auto msg = std::make_shared<Message>(&f.sender, &f.sender);
    msg->AddInfo(1, MsgLineChangedRange);
    msg->AddInfo(2, 120);
    msg->AddInfo(3, 1);
    for (auto _ : state) MessageCenter::sendMessage(msg);
    // Reading a receiver's total after the loop keeps the deliveries from being optimized away;
    // after N sends it holds 3N.
    benchmark::DoNotOptimize(f.receivers[0]->seen);
}
BENCHMARK(BM_SendMessageToTenReceivers);

// What a line manager pays per announcement: make the message and send it.
void BM_MakeAndSendToTenReceivers(benchmark::State& state) {
    Fixture f;
    for (auto _ : state) {
        // Building the message and adding its three infos happen inside the loop, so their cost is
        // timed along with the send.
        auto msg = std::make_shared<Message>(&f.sender, &f.sender);
        msg->AddInfo(1, MsgLineChangedRange);
        msg->AddInfo(2, 120);
        msg->AddInfo(3, 1);
        MessageCenter::sendMessage(msg);
    }
    benchmark::DoNotOptimize(f.receivers[0]->seen);
}
BENCHMARK(BM_MakeAndSendToTenReceivers);

} // namespace

BENCHMARK_MAIN();
