#pragma once

// Selects SQLite as the database driver for this desktop build.
class SqliteDriver
{
public:
    // Checks that the Qt SQLite driver is present and proves it by opening and closing an
    // in-memory database. Throws std::runtime_error when it is not usable.
    static void initDesktop();
};
