#include "app/quorvelline_app.h"

#include "app/quorvelline_dlg.h"

#include <commctrl.h>

bool CQuorvellineApp::InitInstance() {
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof controls;
    controls.dwICC = ICC_WIN95_CLASSES;
    InitCommonControlsEx(&controls);

    // The program keeps no settings in the registry, so there is no registry key to set.
    {
        CQuorvellineDlg dialog;
        dialog.DoModal();
    }
    return false;
}
