/*
 * Runs two modal commands: making a new signature key and attaching a notary's certificate to a
 * key already in the signature folder. Making a key passes one KeyRecord through a chain of
 * dialogs: the validity period fills its times, gathered input events fill the start values of p
 * and q, and a worker thread completes it while the user enters a pass phrase. The chain stops at
 * the first dialog that is cancelled, and settings and trust records change only after the key
 * files are saved. While the worker runs, it and its dialog communicate through an atomic flag and
 * queued events. The certificate command reads and parses a file, shows it, and appends its text
 * to the list of the signature it certifies.
 */
#include "sign_ui/new_signature.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/filedlg.h>
#include <wx/gauge.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/textdlg.h>
#include <wx/thread.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "crypto/certificate.h"
#include "crypto/entropy_pool.h"
#include "crypto/keyfile.h"
#include "crypto/keygen.h"
#include "crypto/secret_entry.h"
#include "crypto/signature.h"
#include "crypto/time_text.h"
#include "crypto/trust.h"
#include "crypto/validity_period.h"
#include "crypto/wipe.h"
#include "platform/prompter.h"
#include "platform/visible_text.h"
#include "platform/wx_visible_text.h"
#include "sign_ui/sign_help.h"

namespace kx::sign_ui {

namespace fs = std::filesystem;
using namespace crypto;
using platform::PromptAnswer;
using platform::PromptButtons;
using platform::PromptIcon;
using platform::VisibleText;

// The equality test makes the capture run once: count_ rises by one per call and stops at 600, so
// it passes 512 a single time. Later calls return true without counting, which keeps the count
// within the gauge's range.
bool RandomGathering::Count() {
    if (done()) return true;
    ++count_;
    if (count_ == kCapture && capture_) capture_();
    return done();
}

namespace {

// Text is held as UTF-8 in std::string and converted here for the toolkit. FromUTF8 gives an empty
// string when the bytes are not valid UTF-8.
wxString U(const std::string& s) { return wxString::FromUTF8(s); }

// ---------------------------------------------------------------------------
// Validity period
// ---------------------------------------------------------------------------

// The validity period and the owner's name, which the key's trust record
// carries (the ID server's name when the user has given one already).
bool AskValidity(wxWindow* parent, uint32_t* t0, uint32_t* t1, std::string* owner) {
    // The results count only when this returns true. t0 and t1 can hold the times of a rejected
    // attempt after a cancel, while owner is written just before the successful return.
    LocalDateTime from, to;
    DefaultValidity(std::time(nullptr), &from, &to);
    wxDialog dlg(parent, wxID_ANY, "Please specify the validity period of your signature");
    dlg.SetName("Validity");
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* grid = new wxFlexGridSizer(7, dlg.FromDIP(4), dlg.FromDIP(4));
    // An empty cell above the "From:" and "To:" labels. The grid fills row by row over 7 columns,
    // so without it the six headings would sit one column too far left.
    grid->Add(new wxStaticText(&dlg, wxID_ANY, ""));
    for (const char* h : {"Year", "Month", "Day", "Hour", "Minute", "Second"}) grid->Add(new wxStaticText(&dlg, wxID_ANY, h));
    // The order of this table is used three times: it must match the headings above, it sets the
    // order in which the spin controls are made, and the values are read back by the same index.
    // The limits apply to each field alone; the combined moment is judged by ToValidityTime after
    // OK.
    struct Range {
        int LocalDateTime::*field;
        int low, high;
    } ranges[] = {{&LocalDateTime::year, 1970, 2036}, {&LocalDateTime::month, 1, 12}, {&LocalDateTime::day, 1, 31},
                  {&LocalDateTime::hour, 0, 23},      {&LocalDateTime::minute, 0, 59}, {&LocalDateTime::second, 0, 59}};
    std::vector<wxSpinCtrl*> fields[2];
    for (int row = 0; row < 2; ++row) {
        grid->Add(new wxStaticText(&dlg, wxID_ANY, row ? "To:" : "From:"), 0, wxALIGN_CENTER_VERTICAL);
        const LocalDateTime& value = row ? to : from;
        for (const Range& r : ranges) {
            // The toolkit's own width: its spin buttons sit beside the digits.
            auto* spin = new wxSpinCtrl(&dlg, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, r.low,
                                        r.high, value.*r.field);
            // The number is the field's index, because the size is taken before the push: the year
            // of the first row is "from0" and its second is "from5", then "to0" to "to5" follow.
            spin->SetName(std::string(row ? "to" : "from") + std::to_string(fields[row].size()));
            fields[row].push_back(spin);
            grid->Add(spin);
        }
    }
    top->Add(grid, 0, wxALL, 8);
    auto* ownerRow = new wxBoxSizer(wxHORIZONTAL);
    ownerRow->Add(new wxStaticText(&dlg, wxID_ANY, "&Name of the signature owner:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
    auto* ownerField = new wxTextCtrl(&dlg, wxID_ANY, U(*owner));
    ownerField->SetName("ownerName");
    ownerRow->Add(ownerField, 1);
    top->Add(ownerRow, 0, wxEXPAND | wxLEFT | wxRIGHT, 8);
    auto* buttons = dlg.CreateStdDialogButtonSizer(wxOK | wxCANCEL | wxHELP);
    top->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 8);
    BindSignHelp(&dlg, kValidityTemplate);
    dlg.SetSizerAndFit(top);
    // The same dialog is shown again after a rejected entry, so the user finds the values as typed
    // and corrects only what was wrong.
    for (;;) {
        if (dlg.ShowModal() != wxID_OK) return false;
        LocalDateTime t[2];
        // Six is the number of entries in ranges, and so of controls in a row; a new field has to
        // change this bound too.
        for (int row = 0; row < 2; ++row)
            for (size_t i = 0; i < 6; ++i) t[row].*ranges[i].field = fields[row][i]->GetValue();
        // The conversions run left to right, so the comparison is reached only when both have
        // succeeded. Equal times are rejected as well: a period from 10:00:00 to 10:00:00 has no
        // length.
        if (!(ToValidityTime(t[0], t0) && ToValidityTime(t[1], t1) && *t0 < *t1)) {
            platform::Ask("The validity period is not valid: From must be a moment before To, both between 1970 and 2036.",
                          "Validity Period", PromptButtons::Ok, PromptIcon::Warning);
            continue;
        }
        // Blanks only count as no name, as they do for the ID server.
        wxString name = ownerField->GetValue();
        // Trim(true) cuts blanks at the right end and Trim(false) at the left; blanks inside the
        // name stay.
        name.Trim(true).Trim(false);
        if (!name.empty()) {
            *owner = name.utf8_string();
            return true;
        }
        platform::Ask("The name of the signature owner is required. Please enter it before clicking \"OK\".",
                      "Name of the Signature Owner Required.", PromptButtons::Ok, PromptIcon::Warning);
        ownerField->SetFocus();
    }
}

// ---------------------------------------------------------------------------
// Randomness from the mouse and the keyboard
// ---------------------------------------------------------------------------

bool GatherRandomness(wxWindow* parent, KeyGenSeed* seed) {
    wxDialog dlg(parent, wxID_ANY, "Generating a Random Number for Digital Signature");
    dlg.SetName("Random");
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* text = new wxStaticText(&dlg, wxID_ANY,
                                  "Please move the mouse over this window and press keys at random\n"
                                  "until the bar is full. Your movements make the signature unpredictable.");
    top->Add(text, 0, wxALL, 8);
    auto* gauge = new wxGauge(&dlg, wxID_ANY, RandomGathering::kTotal, wxDefaultPosition, dlg.FromDIP(wxSize(380, -1)));
    gauge->SetName("gathered");
    top->Add(gauge, 0, wxEXPAND | wxALL, 8);
    top->Add(dlg.CreateStdDialogButtonSizer(wxCANCEL | wxHELP), 0, wxALIGN_RIGHT | wxALL, 8);
    BindSignHelp(&dlg, kRandomTemplate);
    dlg.SetSizerAndFit(top);
    // The events themselves went to the pool's event ring before they got
    // here; at the 512th the pool is drawn from.
    RandomGathering gathering([seed] { DrawKeyGenSeed(ProgramPool(), seed); });
    auto onEvent = [&](wxEvent& e) {
        // Skipping lets the window's normal handling of the event go on. For keys, the char hook
        // below takes this back.
        e.Skip();
        // Events already under way can still arrive after the dialog has been told to end; they
        // must not end it a second time.
        if (gathering.done()) return;
        gathering.Count();
        gauge->SetValue(gathering.count());
        if (gathering.done() && dlg.IsModal()) dlg.EndModal(wxID_OK);
    };
    // Mouse motion goes to the window under the pointer and does not travel up to its parent, so
    // the text and the gauge need their own binding. Without it, moving over them would not count.
    for (wxWindow* w : {static_cast<wxWindow*>(&dlg), static_cast<wxWindow*>(text), static_cast<wxWindow*>(gauge)})
        w->Bind(wxEVT_MOTION, onEvent);
    // Every key counts wherever the focus is, and none reaches a button (a
    // random Space or Enter would press Cancel); Escape still cancels.
    dlg.Bind(wxEVT_CHAR_HOOK, [&](wxKeyEvent& e) {
        // Skipped and not counted, so the dialog's own Escape handling gets it and cancels.
        if (e.GetKeyCode() == WXK_ESCAPE) {
            e.Skip();
            return;
        }
        onEvent(e);
        // Has to come after onEvent, which has just marked the event as skipped. In the other
        // order the key would still go on to the focused control.
        e.Skip(false);
    });
    const int answer = dlg.ShowModal();
    // The dialog has no OK button; wxID_OK comes from onEvent when the bar is full. A cancel
    // between the 512th and the 600th event returns false although the seed has been drawn
    // already.
    return answer == wxID_OK && gathering.done();
}

// ---------------------------------------------------------------------------
// Generation on a worker thread
// ---------------------------------------------------------------------------

wxDEFINE_EVENT(EVT_KEYGEN_STEP, wxThreadEvent);
// Neither event carries data; its arrival is the message. The dialog counts the steps itself.
wxDEFINE_EVENT(EVT_KEYGEN_FINISHED, wxThreadEvent);

// The worker shares with the dialog only the key record (written by it
// until it finishes), the four-state flag and the events it queues.
class KeyGenThread : public wxThread {
public:
    // A joinable thread does not delete itself, so whoever creates it must call Wait() and then
    // delete it, as the dialog's destructor does.
    KeyGenThread(wxEvtHandler* sink, KeyRecord* key, const KeyGenSeed& seed, std::atomic<int>* flag)
        : wxThread(wxTHREAD_JOINABLE), sink_(sink), key_(key), random_(seed.random_key), flag_(flag) {}

protected:
    // Runs on the worker thread. It must not touch the dialog's controls, so progress goes out
    // with wxQueueEvent, which may be called from another thread and takes ownership of the event
    // made with new.
    ExitCode Entry() override {
        int r = GenerateKey(key_, random_, *flag_, [this] { wxQueueEvent(sink_, new wxThreadEvent(EVT_KEYGEN_STEP)); },
                            CurrentTime());
        // Queued before the flag is set, so whoever reads kGenFinished from the worker knows that
        // the event is already waiting. A nonzero result queues nothing, and the dialog then
        // learns of the end through the flag alone.
        if (r == 0) wxQueueEvent(sink_, new wxThreadEvent(EVT_KEYGEN_FINISHED));
        // Stored whatever the result, and over an abort request too: AskCancel loops until it sees
        // this value.
        flag_->store(kGenFinished);
        return nullptr;
    }

private:
    // The pointers are borrowed: sink_ and flag_ belong to the dialog and key_ to the dialog's
    // caller. All must outlive the thread, which the dialog ensures by joining it in its
    // destructor.
    wxEvtHandler* sink_;
    KeyRecord* key_;
    KeyGenRandom random_;
    std::atomic<int>* flag_;
};

// Lets two things go on at once: the worker generates the key while the user enters the pass
// phrase. Either may finish first. Both report to state_, and Refresh closes the dialog once
// state_ allows it.
class GenerationDialog : public wxDialog {
public:
    GenerationDialog(wxWindow* parent, KeyRecord* key, const KeyGenSeed& seed)
        : wxDialog(parent, wxID_ANY, "Generating Digital Signature......Please wait...."),
          entry_(SecretEntry::kPassPhrase) {
        SetName("Generation");
        auto* top = new wxBoxSizer(wxVERTICAL);
        status_ = new wxStaticText(this, wxID_ANY, "");
        status_->SetName("status");
        top->Add(status_, 0, wxALL, 8);
        gauge_ = new wxGauge(this, wxID_ANY, 100, wxDefaultPosition, FromDIP(wxSize(420, -1)));
        gauge_->SetName("progress");
        top->Add(gauge_, 0, wxEXPAND | wxLEFT | wxRIGHT, 8);
        text_ = new wxStaticText(this, wxID_ANY, "");
        text_->SetMinSize(wxSize(FromDIP(440), FromDIP(70)));
        text_->SetName("text");
        top->Add(text_, 0, wxALL, 8);
        prompt_ = new wxStaticText(this, wxID_ANY, "");
        prompt_->SetName("prompt");
        top->Add(prompt_, 0, wxLEFT | wxRIGHT, 8);
        field_ = new wxTextCtrl(this, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, wxTE_PASSWORD | wxTE_PROCESS_ENTER);
        field_->SetName("passPhrase");
        top->Add(field_, 0, wxEXPAND | wxALL, 8);
        ok_ = AddOkCancelHelp(this, top, kGenerationTemplate);
        // Bound on the button itself, and OnOk does not skip the event, so the dialog's standard
        // OK handling never runs. OK therefore submits a pass phrase instead of closing the
        // dialog; Enter in the field does the same.
        ok_->Bind(wxEVT_BUTTON, &GenerationDialog::OnOk, this);
        field_->Bind(wxEVT_TEXT_ENTER, &GenerationDialog::OnOk, this);
        Bind(wxEVT_BUTTON, &GenerationDialog::OnCancel, this, wxID_CANCEL);
        // The event is neither skipped nor answered by destroying the window, so closing the
        // window goes through the same question as Cancel.
        Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { AskCancel(); });
        Bind(EVT_KEYGEN_STEP, [this](wxThreadEvent&) {
            ++steps_;
            // The number of steps is not known in advance, so the bar starts again after each
            // hundred: step 99 shows 99, step 100 shows 0 and step 250 shows 50.
            gauge_->SetValue(steps_ % 100);
        });
        Bind(EVT_KEYGEN_FINISHED, [this](wxThreadEvent&) {
            state_.GenerationFinished();
            gauge_->SetValue(99);
            Refresh();
        });
        // Fills the labels before the dialog is fitted, so that their text is measured. No sizer
        // is set yet, which is why Refresh tests GetSizer().
        Refresh();
        SetSizerAndFit(top);
        // Started last, when the controls and the event bindings exist. Events queued before
        // ShowModal wait until the event loop runs.
        thread_ = new KeyGenThread(this, key, seed, &flag_);
        // If the thread cannot start, a null thread_ tells the destructor that there is nothing to
        // join, and the finished flag lets Cancel close at once instead of waiting for a worker
        // that does not exist.
        if (thread_->Run() != wxTHREAD_NO_ERROR) {
            delete thread_;
            thread_ = nullptr;
            flag_ = kGenFinished;
        }
    }
    ~GenerationDialog() override {
        if (thread_) {
            // Asks a worker that is still running to stop, so that the Wait() below need not last
            // for the whole generation. The join must come before the members are destroyed,
            // because the worker uses flag_ and queues events to this dialog.
            if (flag_ == kGenRunning) flag_ = kGenAbortRequested;
            thread_->Wait();
            delete thread_;
        }
        SecureWipe(des_, sizeof des_);
    }
    bool done() const { return state_.ShouldClose(); }
    bool cancelled() const { return cancelled_; }
    int steps() const { return steps_; }
    // Hands the key over once: the dialog's own copy is wiped, so a second call would not deliver
    // it. It has meaning only after the pass phrase was accepted.
    void TakeDesKey(uint8_t out[8]) {
        std::memcpy(out, des_, sizeof des_);
        SecureWipe(des_, sizeof des_);
    }

private:
    // Copies the present state into the controls. It hides wxWindow::Refresh, which asks for a
    // repaint; inside this class a plain Refresh() means this one. Call it after every change to
    // state_ or entry_, since it also closes the dialog.
    void Refresh() {
        status_->SetLabelText(state_.status());
        std::string text = state_.text();
        // The advice is tied to the wording of the state's text: it is added only while that text
        // contains "15 to 30" and no pass phrase has been accepted. Changing that wording would
        // make the advice disappear.
        if (!entry_.accepted() && !state_.ShouldClose() && text.find("15 to 30") != std::string::npos)
            text += "Meanwhile, choose a pass phrase: several words you will remember, long enough that nobody guesses them.";
        text_->SetLabelText(U(text));
        // Wrap puts line breaks into the label, so it has to be repeated after each new text, and
        // the height can be measured only after it.
        text_->Wrap(FromDIP(440));
        // As tall as its wrapped lines: the dialog grows for a longer text.
        text_->SetMinSize(wxSize(FromDIP(440), std::max(FromDIP(70), text_->GetBestSize().y)));
        if (*state_.title()) SetTitle(state_.title());
        prompt_->SetLabelText(entry_.accepted() ? "Pass phrase OK." : entry_.prompt());
        field_->Enable(!entry_.accepted());
        ok_->Enable(!entry_.accepted());
        Layout();
        if (GetSizer()) {
            // The dialog grows but does not shrink, as IncTo takes the larger value in each
            // direction: a client area of 460 by 300 with a minimum of 440 by 340 becomes 460 by
            // 340.
            wxSize grown = GetClientSize();
            grown.IncTo(GetSizer()->GetMinSize());
            SetClientSize(grown);
        }
        // The constructor calls Refresh too, before the dialog is modal, and EndModal is valid
        // only for a modal dialog.
        if (state_.ShouldClose() && IsModal()) EndModal(wxID_OK);
    }
    void OnOk(wxCommandEvent&) {
        if (entry_.accepted()) return;
        std::string typed = field_->GetValue().utf8_string();
        // Cleared before the entry is judged, so the secret does not stay in the control and the
        // confirmation starts from an empty field.
        field_->Clear();
        switch (entry_.Submit(&typed)) {
        case SecretEntry::Outcome::kMismatch: platform::Ask(entry_.texts().mismatch_message, "Kestrix",
                                                            PromptButtons::Ok, PromptIcon::Warning);
            break;
        case SecretEntry::Outcome::kAccepted:
            // The key must be in des_ before the Refresh below, which may end the dialog; the
            // caller fetches the key next.
            entry_.TakeDesKey(des_);
            state_.PassPhraseAccepted();
            break;
        // The first entry was taken; Refresh then shows the prompt for the second.
        case SecretEntry::Outcome::kConfirm: break;
        }
        Refresh();
    }
    void OnCancel(wxCommandEvent&) { AskCancel(); }
    void AskCancel() {
        // Reached while the pass phrase is still missing, after a generation that ended without a
        // key, or when the thread could not start. There is no work to lose, so no question is
        // asked.
        if (flag_ == kGenFinished && !done()) {
            // Generation is over: nothing runs that an abort would stop.
            cancelled_ = true;
            if (IsModal()) EndModal(wxID_CANCEL);
            return;
        }
        if (platform::Ask("I am still busy generating a new digital signature. Do you want to abort?",
                          "Abort the Signature Generation Process?", PromptButtons::YesNo, PromptIcon::Question,
                          PromptAnswer::No) != PromptAnswer::Yes)
            return;
        // The worker may have finished while the question was on the screen. The exchange changes
        // the flag only if it still says running; a plain store could overwrite kGenFinished,
        // which the worker sets once, and the loop below would not end.
        int expected = kGenRunning;
        flag_.compare_exchange_strong(expected, kGenAbortRequested);
        // The worker still queues progress; those are handled while waiting.
        while (flag_ != kGenFinished) {
            // This loop blocks the user interface thread, so queued events have to be processed by
            // hand; the short sleep keeps it from using a whole processor.
            wxTheApp->ProcessPendingEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Set even if the dialog is no longer modal: a finish event handled during the question or
        // the wait may already have ended it with wxID_OK. RunNewSignature checks cancelled() for
        // this case.
        cancelled_ = true;
        if (IsModal()) EndModal(wxID_CANCEL);
    }

    KeyGenDialogState state_;
    SecretEntry entry_;
    // Shared with the worker. The dialog moves it from running to abort requested, and the worker
    // stores finished as its last act.
    std::atomic<int> flag_{kGenRunning};
    KeyGenThread* thread_ = nullptr;
    // Filled when the pass phrase is accepted, and wiped by TakeDesKey and again by the
    // destructor.
    uint8_t des_[8] = {};
    int steps_ = 0;
    bool cancelled_ = false;
    wxStaticText *status_, *text_, *prompt_;
    wxGauge* gauge_;
    wxTextCtrl* field_;
    wxButton* ok_;
};

// ---------------------------------------------------------------------------
// Saving
// ---------------------------------------------------------------------------

const char* kRemovableAdvice =
    "\nIf the folder is on a floppy disk or other removable medium, "
    "please make sure that it is properly inserted into the correct drive and is write-enabled. ";

// Writes the key files, asking for another folder on a failure; true with the ID.
bool SaveKey(wxWindow* parent, NewSignatureContext& c, const KeyRecord& key, const uint8_t des[8], std::string* id) {
    for (;;) {
        // A reference into the settings, so a folder typed below is used on the next pass and
        // stays in force afterwards, even if the user then gives up.
        std::string& folder = c.settings->sig_folder;
        const int r = SaveKeyFiles(folder, key, des, id);
        if (r == kSaveKeyOk) return true;
        std::string message;
        // Read after the call, as the path in the messages is built from the ID that SaveKeyFiles
        // reports.
        const std::string keyPath = SignatureFilePath(folder, *id, ".key");
        switch (r) {
        case kSaveKeyNoFolder:
            message = "ERROR - Cannot find or create the Signature Folder:\n" + (folder.empty() ? "(NULL)" : folder) +
                      "." + kRemovableAdvice;
            break;
        case kSaveKeyCannotOpen:
            message = "ERROR - Cannot open the private signature file for output:\n" + keyPath + kRemovableAdvice;
            break;
        case kSaveKeyWriteFailed: message = "Error writing the private signature file:\n" + keyPath + kRemovableAdvice; break;
        // Ends the command without offering another folder, unlike the cases above.
        case kSaveKeyReadBack:
            platform::Ask("ERROR - Cannot read back the saved private signature data!", "Kestrix", PromptButtons::Ok,
                          PromptIcon::Error);
            return false;
        // Takes the remaining codes, which concern the public file. Here the user can only retry
        // in the same folder: the continue belongs to the outer loop and passes over the folder
        // dialog below.
        default: {
            const std::string txt = SignatureFilePath(folder, *id, ".txt");
            message = (r == kSaveKeyPublicOpen ? "ERROR - Cannot open public signature file for output!\n"
                                               : "Error writing public signature file:\n") +
                      txt + "\nIf the signature file is on a floppy disk or other removable medium, " +
                      "please make sure that it is properly inserted into the correct drive and is write-enabled. " +
                      "You may click the \"Retry\" button to try again or click the \"Cancel\" button to abort.";
            if (platform::Ask(message, "Error Opening Signature File", PromptButtons::RetryCancel, PromptIcon::Error) !=
                PromptAnswer::Retry)
                return false;
            continue;
        }
        }
        // Reached from the three cases that break: no folder, private file not opened, and private
        // file not written.
        wxTextEntryDialog again(parent,
                                U(message + "You may change the Signature Folder below, click the \"Retry\" button to "
                                            "try again or click the \"Cancel\" button to abort."),
                                "Cannot Find or Create Signature Folder", U(folder));
        again.SetName("SignatureFolder");
        if (again.ShowModal() != wxID_OK) return false;
        folder = again.GetValue().utf8_string();
        // The window keeps its own copy of the setting, which has to follow or the two would
        // disagree.
        if (c.sigFolderSetting) *c.sigFolderSetting = folder;
    }
}

void ShowGenerationFinished(wxWindow* parent, NewSignatureContext& c, const KeyRecord& key, const std::string& id) {
    const std::string& folder = c.settings->sig_folder;
    const std::string text = " A new digital signature is generated:\n ID = " + id + "\n Valid:   " +
                             GmtText(key.t0, "%b %d, %Y %H:%M:%S  -  ") + GmtText(key.t1, "%b %d, %Y %H:%M:%S GMT") +
                             "\n (Local: " + LocalText(key.t0, "%b %d, %Y %H:%M:%S  -  ") +
                             LocalText(key.t1, "%b %d, %Y %H:%M:%S)") + "\nThe signature is stored in folder:\n" + folder;
    wxDialog dlg(parent, wxID_ANY, "Digital Signature Generation Finished.");
    dlg.SetName("GenerationFinished");
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* label = new wxStaticText(&dlg, wxID_ANY, "");
    // Set after construction because SetLabelText shows an ampersand as it is, while the
    // constructor's label would take it as a shortcut mark. The folder name may contain one.
    label->SetLabelText(U(text));
    label->SetName("text");
    top->Add(label, 0, wxALL, 8);
    for (const char* ext : {".key", ".txt"}) {
        auto* path = new wxTextCtrl(&dlg, wxID_ANY, U(SignatureFilePath(folder, id, ext)), wxDefaultPosition,
                                    dlg.FromDIP(wxSize(460, -1)), wxTE_READONLY);
        top->Add(path, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 8);
    }
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    // Lies above the toolkit's standard IDs, so this result cannot be confused with wxID_OK or
    // wxID_CANCEL.
    constexpr int kSubmit = wxID_HIGHEST + 3;
    auto* submit = new wxButton(&dlg, kSubmit, "SUBMIT");
    submit->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) { dlg.EndModal(kSubmit); });
    submit->Enable(c.submitCommand != 0 && c.commandTarget);
    buttons->Add(submit);
    buttons->Add(new wxButton(&dlg, wxID_OK, "OK"), 0, wxLEFT, 6);
    top->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 8);
    dlg.SetSizerAndFit(top);
    if (dlg.ShowModal() == kSubmit) {
        // The command is queued and not run here, so it starts only after control has returned to
        // an event loop. By then RunNewSignature has the new key's ID in the settings.
        wxCommandEvent e(wxEVT_MENU, c.submitCommand);
        wxPostEvent(c.commandTarget, e);
    }
}

}  // namespace

bool RunNewSignature(wxWindow* parent, NewSignatureContext& c) {
    KeyRecord key{};
    // A working copy: the name in the settings changes only once a key is saved, so a cancelled
    // command leaves it alone.
    std::string owner = c.settings->owner_name;
    if (!AskValidity(parent, &key.t0, &key.t1, &owner)) return false;
    KeyGenSeed seed;
    if (!GatherRandomness(parent, &seed)) return false;
    // The search for the two primes starts from these values, so they must be in the record before
    // the dialog's constructor starts the worker.
    std::memcpy(key.p, seed.p_start, sizeof key.p);
    std::memcpy(key.q, seed.q_start, sizeof key.q);
    uint8_t des[8];
    {
        // The inner scope destroys the dialog, and so joins the worker, before the key is saved;
        // the worker writes into this record.
        GenerationDialog dlg(parent, &key, seed);
        const int answer = dlg.ShowModal();
        if (answer != wxID_OK || !dlg.done() || dlg.cancelled()) {
            WipeKeyRecord(key);
            return false;
        }
        dlg.TakeDesKey(des);
    }
    std::string id;
    const bool saved = SaveKey(parent, c, key, des, &id);
    // SaveKey is the only user of this key, so it is wiped at once, whether or not the save
    // succeeded.
    SecureWipe(des, sizeof des);
    if (saved) {
        // From here on the key files exist. The default ID, the owner's name, the trust record and
        // the mark as the user's own are written only now, so a failed save leaves none of them
        // behind.
        c.settings->def_key_id = id;
        c.settings->owner_name = owner;
        WriteTrustRecord(kTrusted, owner, key.n, key.t0, key.t1);
        MarkOwnSignature(id, 1);
        KeyRecord shown = key;
        WipeKeyRecord(key);
        ShowGenerationFinished(parent, c, shown, id);
        WipeKeyRecord(shown);
    } else {
        WipeKeyRecord(key);
    }
    return saved;
}

// ---------------------------------------------------------------------------
// Add Digital Certificate
// ---------------------------------------------------------------------------

void RunAddCertificate(wxWindow* parent, AddCertificateContext& c) {
    std::string path;
    // A caller can supply its own chooser in place of the file dialog; with either one, an empty
    // path means that the user cancelled.
    if (c.chooseFile) {
        path = c.chooseFile();
    } else {
        wxFileDialog open(parent, "Open File Containing Digital Certificate", U(*c.addNotaryDir), "",
                          "Text files (*.txt,*.htm,*.cer)|*.txt;*.htm;*.cer|All Files (*.*)|*", wxFD_OPEN);
        if (open.ShowModal() == wxID_OK) path = open.GetPath().utf8_string();
    }
    if (path.empty()) return;
    *c.addNotaryDir = fs::path(path).parent_path().string();
    const SignatureSettings& s = *c.settings;
    // Taken once, so that parsing and adding judge the certificate by the same moment even if the
    // dialog stays open for long.
    const uint32_t now = CurrentTime();

    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        platform::Ask("Error opening certificate file:\n" + VisibleText(path), "File Open Error", PromptButtons::Ok, PromptIcon::Error);
        return;
    }
    std::string text;
    Certificate cert;
    // The text is kept after parsing because the list receives the certificate as text, not the
    // parsed fields.
    int r = ReadCertificateText(f, &text);
    std::fclose(f);
    if (r != 0 || !CertificateParsed(ParseCertificate(text, now, &cert))) {
        platform::Ask("Error reading certificate file:\n" + VisibleText(path) + "\nThe file does not contain a valid certificate.",
                      "File Read Error", PromptButtons::Ok, PromptIcon::Error);
        return;
    }
    // The certificate must belong to a signature whose private key file is in the present
    // signature folder; otherwise the command stops before anything is recorded.
    if (!fs::exists(SignatureFilePath(s.sig_folder, cert.certified_id, ".key"))) {
        platform::Ask("File: " + VisibleText(path) + "\ncontains a certificate notarizing signature:\n" +
                          VisibleText(cert.certified_id) +
                          "\nThis signature, however, is not found in your signature folder:\n" + s.sig_folder +
                          "\nIf you have changed your signature folder, you should move all files:\n" +
                          VisibleText(cert.certified_id) +
                          ".*\ninto the above folder before you can add the digital certificate to this signature.",
                      "Signature Not Found", PromptButtons::Ok, PromptIcon::Error);
        return;
    }
    // Recorded as soon as the certificate has been read and matched, so the encounter stays on
    // record even if the user cancels the dialog that follows.
    RecordSignatureSeen(s.encounter_file, cert.issuer_name, cert.notary_n.data(), cert.notary_t0, cert.notary_t1,
                        {int32_t(cert.serial), cert.issue_date, kEncounterVerify,
                         "Digital Certificate for: " + cert.certified_id + " of " + cert.subject_name});

    wxDialog dlg(parent, wxID_ANY, platform::VisibleLabel("Add Notarization to Signature: ID = " + cert.certified_id));
    dlg.SetName("AddCertificate");
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* grid = new wxFlexGridSizer(2, dlg.FromDIP(4), dlg.FromDIP(8));
    // Adds one row to the two-column grid. The values come from the file, so they pass through
    // VisibleLabel before they are shown, and the read-only fields still let the user copy them.
    auto field = [&](const char* label, const std::string& value) {
        grid->Add(new wxStaticText(&dlg, wxID_ANY, label), 0, wxALIGN_CENTER_VERTICAL);
        grid->Add(new wxTextCtrl(&dlg, wxID_ANY, platform::VisibleLabel(value), wxDefaultPosition, dlg.FromDIP(wxSize(360, -1)), wxTE_READONLY));
    };
    field("Issuer:", cert.issuer_name);
    field("Serial #:", std::to_string(cert.serial));
    field("Issue Date:", GmtText(cert.issue_date));
    field("Issuer's Signature ID:", cert.notary_id);
    field("Issuer's Signature Valid:", GmtText(cert.notary_t0, "%b %d, %Y %H:%M:%S -- ") +
                                           GmtText(cert.notary_t1, "%b %d, %Y %H:%M:%S GMT"));
    field("Certificate Valid:", GmtText(cert.valid_from, "%b %d, %Y %H:%M:%S -- ") + GmtText(cert.valid_to));
    top->Add(grid, 0, wxALL, 8);
    top->Add(new wxTextCtrl(&dlg, wxID_ANY, platform::VisibleLabelLines(ExpandStatement(cert)), wxDefaultPosition, dlg.FromDIP(wxSize(480, 100)),
                            wxTE_MULTILINE | wxTE_READONLY),
             0, wxEXPAND | wxLEFT | wxRIGHT, 8);
    top->Add(dlg.CreateStdDialogButtonSizer(wxOK | wxCANCEL | wxHELP), 0, wxALIGN_RIGHT | wxALL, 8);
    BindSignHelp(&dlg, kAddCertificateTemplate);
    dlg.SetSizerAndFit(top);
    if (dlg.ShowModal() != wxID_OK) return;

    // Each certified signature has its own list, found from the signature folder and the certified
    // ID.
    const std::string list = CertificateListPath(s.sig_folder, cert.certified_id);
    r = AddCertificateToList(list, text, now);
    // Zero means added. Results 110 and 120 end the command without a message from here, and other
    // results are reported as a failure of the list file.
    if (r == 0) {
        platform::Ask("The following digital certificate has been successfully added.\n\nIssuer: " +
                          VisibleText(cert.issuer_name) + "\nSigned with: " + VisibleText(cert.notary_id) + "\nSerial No: " + std::to_string(cert.serial) +
                          GmtText(cert.issue_date, "   date: %b %d, %Y %H:%M:%S GMT\n") + "Your Signature Certified:\n" +
                          VisibleText(cert.certified_id),
                      "A New Digital Certificate Added", PromptButtons::Ok, PromptIcon::Information);
    } else if (r != 110 && r != 120) {
        platform::Ask("Error adding digital certificate to file: " + list +
                          "\nThe disk may be full or write protected. "
                          "It is also possible that the file data may be corrupted. "
                          "In such a case, you should remove this file before adding any new digital certificates. "
                          "(This will remove all old certificates certifying the same signature)",
                      "Error Adding Digital Certificate", PromptButtons::Ok, PromptIcon::Error);
    }
}

}  // namespace kx::sign_ui
