/*
 * Wraps one SQLite connection, its prepared statements and nested units of work, turning error
 * codes into exceptions. A Statement is prepared, bound and then stepped; its columns can be read
 * after step returns true and until the next step. Transaction opens a savepoint and undoes it in
 * its destructor unless commit got through. Statements and transactions borrow the connection, so
 * they have to end before the SqliteDatabase does.
 */
#include "tools/control_plane/sqlite_database.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace orbiq::control_plane {

namespace {

constexpr std::chrono::milliseconds busyWait{5000};

[[noreturn]] void throwSqliteError(sqlite3* database, const std::string& what) {
  throw std::runtime_error(what + ": " + (database != nullptr ? sqlite3_errmsg(database) : "out of memory"));
}

// SQLite would create the file with the umask's mode; the accounts hold password hashes.
void createPrivately(const std::filesystem::path& file) {
  // The mode counts only when the file is created here; an existing file keeps its own.
  const int descriptor = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (descriptor < 0) throw std::runtime_error("cannot create " + file.string() + ": " + std::strerror(errno));
  ::close(descriptor);
}

}  // namespace

SqliteDatabase::SqliteDatabase(const std::filesystem::path& file) {
  createPrivately(file);
  // No create flag is needed, as createPrivately has made the file; SQLite takes an empty file as
  // an empty database.
  if (sqlite3_open_v2(file.c_str(), &database_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
    // A failed open can still leave a handle, which holds the message and has to be closed.
    const std::string problem = database_ != nullptr ? sqlite3_errmsg(database_) : "out of memory";
    sqlite3_close(database_);
    throw std::runtime_error("cannot open " + file.string() + ": " + problem);
  }
  sqlite3_busy_timeout(database_, static_cast<int>(busyWait.count()));
  try {
    // By default SQLite leaves foreign keys unenforced until the connection asks for them.
    execute("PRAGMA foreign_keys = ON");
  } catch (...) {
    // The destructor does not run when the constructor throws, so the handle is closed here.
    sqlite3_close(database_);
    throw;
  }
}

SqliteDatabase::~SqliteDatabase() { sqlite3_close(database_); }

void SqliteDatabase::execute(const std::string& sql) {
  char* problem = nullptr;
  if (sqlite3_exec(database_, sql.c_str(), nullptr, nullptr, &problem) != SQLITE_OK) {
    // Copied before sqlite3_free releases the original.
    const std::string message = problem != nullptr ? problem : "unknown error";
    sqlite3_free(problem);
    throw std::runtime_error("SQLite: " + message);
  }
}

std::int64_t SqliteDatabase::lastInsertId() const { return sqlite3_last_insert_rowid(database_); }

int SqliteDatabase::changes() const { return sqlite3_changes(database_); }

Statement::Statement(SqliteDatabase& database, std::string_view sql) : database_(database.handle()) {
  // The length is passed because a string_view need not end in a null character.
  if (sqlite3_prepare_v2(database_, sql.data(), static_cast<int>(sql.size()), &statement_, nullptr) != SQLITE_OK) {
    throwSqliteError(database_, "cannot prepare " + std::string(sql));
  }
}

Statement::~Statement() { sqlite3_finalize(statement_); }

bool Statement::step() {
  const int result = sqlite3_step(statement_);
  if (result == SQLITE_ROW) return true;
  if (result != SQLITE_DONE) throwSqliteError(database_, "SQLite step");
  return false;
}

void Statement::run() {
  while (step()) {
  }
}

std::int64_t Statement::integer(int column) const { return sqlite3_column_int64(statement_, column); }

std::string Statement::text(int column) const {
  const unsigned char* text = sqlite3_column_text(statement_, column);
  // NULL reads as an empty string; isNull tells the two apart.
  if (text == nullptr) return {};
  return std::string(reinterpret_cast<const char*>(text),
                     static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)));
}

bool Statement::isNull(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }

std::optional<std::int64_t> Statement::optionalInteger(int column) const {
  if (isNull(column)) return std::nullopt;
  return integer(column);
}

std::chrono::sys_seconds Statement::time(int column) const {
  return std::chrono::sys_seconds(std::chrono::seconds(integer(column)));
}

std::optional<std::chrono::sys_seconds> Statement::optionalTime(int column) const {
  if (isNull(column)) return std::nullopt;
  return time(column);
}

void Statement::bindInteger(int index, std::int64_t value) { check(sqlite3_bind_int64(statement_, index, value)); }

void Statement::bindText(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so a temporary argument may die before the first
  // step.
  check(sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT));
}

void Statement::bindNull(int index) { check(sqlite3_bind_null(statement_, index)); }

void Statement::check(int result) const {
  if (result != SQLITE_OK) throwSqliteError(database_, "SQLite bind");
}

// Nested savepoints may share a name: ROLLBACK TO and RELEASE act on the innermost one.
Transaction::Transaction(SqliteDatabase& database) : database_(database) { database_.execute("SAVEPOINT work"); }

Transaction::~Transaction() {
  if (!open_) return;
  try {
    // ROLLBACK TO undoes the changes but leaves the savepoint open, so RELEASE has to remove it.
    database_.execute("ROLLBACK TO work; RELEASE work");
  } catch (const std::runtime_error&) {
    // Nothing more can be done while unwinding; SQLite ends the transaction when the connection closes.
  }
}

void Transaction::commit() {
  database_.execute("RELEASE work");
  // Cleared only after RELEASE succeeds; if that throws, the destructor still rolls back.
  open_ = false;
}

}  // namespace orbiq::control_plane
