#include "app/quorvelline_app.h"

#include <windows.h>

CQuorvellineApp theApp;

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  theApp.InitInstance();
  return 0;
}
