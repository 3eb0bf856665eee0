// Finding and ending the server hosts of one sandbox: those started with its object suffix,
// whichever generation they are.
#pragma once
#include <string>

// Ends every server host started with that object suffix (SIGTERM, then SIGKILL when one
// does not end in time) and waits for them to be gone; how many there were.
int EndServerHosts(const std::string& suffix);
