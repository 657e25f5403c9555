#pragma once
// The version of the running program, as its version resource gives it ("1.0.0.0"); empty
// for a program without one (the test programs).

#include <string>

std::string ProgramVersionText();
