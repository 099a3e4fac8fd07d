#pragma once

// Every file of the extension reaches SQLite only through the routines the
// loading connection hands over; this header wires that up.
#include <sqlite3ext.h>
SQLITE_EXTENSION_INIT3
