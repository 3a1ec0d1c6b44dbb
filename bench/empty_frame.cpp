// The baseline of startup_bench: the least a wx program on GTK does before a
// window is on the screen, an empty frame.
#include <wx/wx.h>

class EmptyFrameApp : public wxApp {
public:
    bool OnInit() override {
        auto* frame = new wxFrame(nullptr, wxID_ANY, "empty frame", wxPoint(66, 217), wxSize(221, 318));
        frame->Show();
        return true;
    }
};

wxIMPLEMENT_APP(EmptyFrameApp);
