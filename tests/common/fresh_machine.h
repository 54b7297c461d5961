// Every test process runs on a fresh temporary machine: HOME, the XDG_* folders and
// IMGKIT_SYSTEM_ROOT point into a new temporary directory, removed when the process ends.
#pragma once

#include <string>

namespace testenv {

// Creates the machine and sets the environment; called by the test mains before anything.
void setUpFreshMachine();
void tearDownFreshMachine();

// The machine's root directory (HOME is root + "/home").
const std::string& machineRoot();
std::string homeDir();
// IMGKIT_SYSTEM_ROOT of the machine.
std::string systemRoot();
// A new empty directory below the machine root.
std::string makeTempDir(const std::string& hint = "dir");

// The corpus of files made by others (IMGKIT_CORPUS_DIR, by default the project's own copy in
// tests/corpus) and tests/data of this repository. A test that needs the corpus fails without it.
std::string corpusDir();
std::string testDataDir();
bool corpusAvailable();

// Small file helpers for fixtures.
bool writeFile(const std::string& path, const std::string& bytes);
std::string readFile(const std::string& path);

// Runs `command` through the shell and answers what it wrote to standard output; with
// `exitCode`, also its exit code (-1 when it could not start or did not exit).
std::string runCommand(const std::string& command, int* exitCode = nullptr);

} // namespace testenv
