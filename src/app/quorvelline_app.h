#pragma once
// The application: prepares the common controls and runs the main window modally; when the
// window closes, the program ends.

class CQuorvellineApp {
public:
    // Gives false: there is no message loop of the application's own to enter afterwards.
    bool InitInstance();
};

extern CQuorvellineApp theApp;
