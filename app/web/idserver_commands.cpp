// Submit to ID Server: the form over the signature folder, with the
// remembered fields taken from and given back to the program's settings.
#include "app/window/dialog_help.h"
#include "app/window/main_frame.h"
#include "sign_ui/id_submit_dialog.h"

namespace kx::app {

void CMainFrame::SubmitToIdServer() {
    Settings& s = settings();
    sign_ui::IdFormSettings kept;
    kept.defKeyId = s.DefKeyID;
    kept.saveEntryDir = s.DefSaveEntryDir;
    net::IdEntryFields& f = kept.remembered;
    f = {s.Defname,  s.DefAddress, s.DefPhone,  s.DefFax,    s.DefEmail,   s.DefWebpage, s.DefUrllist,
         s.DefCname, s.DefCemail,  s.DefCphone, s.DefCfax,   s.DefCaddress, {}};
    sign_ui::IdSubmitForm form(s.SigFolder, s.EncounterRecFile, kept);
    if (form.Open()) {
        sign_ui::IdSubmitDialog dlg(this, form, [](uint32_t context) { OpenHelpTopic(context); });
        dlg.ShowModal();
    }
    s.DefKeyID = kept.defKeyId;
    s.DefSaveEntryDir = kept.saveEntryDir;
    s.Defname = f.name;
    s.DefAddress = f.address;
    s.DefPhone = f.phone;
    s.DefFax = f.fax;
    s.DefEmail = f.email;
    s.DefWebpage = f.web;
    s.DefUrllist = f.signedFiles;
    s.DefCname = f.contactName;
    s.DefCemail = f.contactEmail;
    s.DefCphone = f.contactPhone;
    s.DefCfax = f.contactFax;
    s.DefCaddress = f.contactAddress;
}

}  // namespace kx::app
