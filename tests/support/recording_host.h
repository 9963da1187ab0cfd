// A host and status sink that remember what the engines told them.
#pragma once

#include "core/host.h"

#include <string>
#include <vector>

namespace kv::test {

struct StatusRecord {
    std::string Text;
    int Level;
    bool Popup;
};

class RecordingHost final : public core::Host, public core::StatusSink {
  public:
    RecordingHost() {
        core::SetHost(this);
        core::SetStatusSink(this);
    }
    ~RecordingHost() override {
        core::SetHost(nullptr);
        core::SetStatusSink(nullptr);
    }
    void PumpEvents() override { ++Pumps; }
    void SetProgress(int percent) override { Progress.push_back(percent); }
    bool OpenUrl(const std::string& url) override {
        Urls.push_back(url);
        return true;
    }
    void AddStatusLine(std::string_view text, int level, bool popup) override {
        Lines.push_back({std::string(text), level, popup});
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> t;
        for (const auto& l : Lines)
            t.push_back(l.Text);
        return t;
    }

    int Pumps = 0;
    std::vector<int> Progress;
    std::vector<std::string> Urls;
    std::vector<StatusRecord> Lines;
};

} // namespace kv::test
