#include "platform/ui.h"

#include <cstdio>

namespace torvane::platform {

namespace {

// Used until a front end installs its own: nobody is there to answer.
class StderrUi : public Ui {
public:
    void ShowMessage(const std::string& text) override {
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fputc('\n', stderr);
        std::fflush(stderr);
    }
    bool AskOkCancel(const std::string& caption, const std::string& text) override {
        ShowMessage(caption.empty() ? text : caption + ": " + text);
        return false;
    }
    void ProcessMessages() override {}
    // A bell on standard error would land in logs and pipes; stay quiet.
    void Beep() override {}
};

Ui* g_installed = nullptr;

} // namespace

Ui& CurrentUi() {
    static StderrUi fallback;
    return g_installed ? *g_installed : fallback;
}

void SetUi(Ui* ui) { g_installed = ui; }

} // namespace torvane::platform
