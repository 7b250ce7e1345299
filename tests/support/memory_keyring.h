// A keyring in this process's memory, answering on the event loop as the desktop's does, for
// tests that drive keeping many times: it can stop answering, lose an entry, or damage one.
#pragma once

#include <QTimer>
#include <map>
#include <memory>

#include "keeping/keyring.h"

namespace pellinor::testing {

struct MemoryKeyringState {
  std::map<QString, Octets> entries;
  bool unavailable = false;  // answers as a desktop without a Secret Service would
  int calls = 0;
};

class MemoryKeyring final : public Keyring {
 public:
  explicit MemoryKeyring(std::shared_ptr<MemoryKeyringState> state) : state_(std::move(state)) {}

  void write(const QString& key, const Secret& data, Done done) override {
    answer(std::move(done), [state = state_, key, octets = Octets(data.view().begin(), data.view().end())] {
      if (state->unavailable) return unavailable();
      state->entries[key] = octets;
      return KeyringResult{KeyringResult::Status::Done, {}, {}};
    });
  }
  void read(const QString& key, Done done) override {
    answer(std::move(done), [state = state_, key] {
      if (state->unavailable) return unavailable();
      const auto found = state->entries.find(key);
      if (found == state->entries.end()) return KeyringResult{KeyringResult::Status::NotFound, "No such entry.", {}};
      return KeyringResult{KeyringResult::Status::Done, {}, Secret(found->second)};
    });
  }
  void remove(const QString& key, Done done) override {
    answer(std::move(done), [state = state_, key] {
      if (state->unavailable) return unavailable();
      state->entries.erase(key);
      return KeyringResult{KeyringResult::Status::Done, {}, {}};
    });
  }

 private:
  static KeyringResult unavailable() {
    return {KeyringResult::Status::Unavailable, "No desktop keyring answers on the session bus.", {}};
  }
  template <typename Work>
  void answer(Done done, Work work) {
    ++state_->calls;
    QTimer::singleShot(0, [done = std::move(done), work = std::move(work)] { done(work()); });
  }
  std::shared_ptr<MemoryKeyringState> state_;
};

}  // namespace pellinor::testing
