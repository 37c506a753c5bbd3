#pragma once

// Start-up's preparation of the process state: the program directory, the Documents folder when it is
// missing, the data directory (owner-only) with its download/ and temp/ subdirectories, app.ini and the
// database path. Existing directories are fine; one that cannot be created is left to the file
// operations that later fail in it.
void PrepareDataDirectories();
