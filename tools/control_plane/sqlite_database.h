#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

struct sqlite3;
struct sqlite3_stmt;

namespace orbiq::control_plane {

// One connection to an SQLite file. Not thread-safe: the owner serialises its use.
// Every failure throws std::runtime_error with SQLite's message.
class SqliteDatabase {
 public:
  // Opens the file, creating it readable by its owner only (0600).
  explicit SqliteDatabase(const std::filesystem::path& file);
  ~SqliteDatabase();
  SqliteDatabase(const SqliteDatabase&) = delete;
  SqliteDatabase& operator=(const SqliteDatabase&) = delete;

  // Runs statements that give no rows (schema, pragmas), separated by ";".
  void execute(const std::string& sql);
  std::int64_t lastInsertId() const;
  // Rows changed by the last INSERT, UPDATE or DELETE.
  int changes() const;

  sqlite3* handle() const { return database_; }

 private:
  sqlite3* database_ = nullptr;
};

template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};

// A prepared statement with its parameters ?1, ?2, ... bound in order; an
// empty optional binds NULL, bool 0 or 1, a point in time its Unix seconds.
class Statement {
 public:
  Statement(SqliteDatabase& database, std::string_view sql);
  template <typename... Values>
  Statement(SqliteDatabase& database, std::string_view sql, const Values&... values) : Statement(database, sql) {
    int index = 0;
    (bind(++index, values), ...);
  }
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // True when a row is ready to be read.
  bool step();
  // Steps to the end, for statements whose rows do not matter.
  void run();

  std::int64_t integer(int column) const;
  std::string text(int column) const;
  bool isNull(int column) const;
  std::optional<std::int64_t> optionalInteger(int column) const;
  // A column of Unix seconds.
  std::chrono::sys_seconds time(int column) const;
  std::optional<std::chrono::sys_seconds> optionalTime(int column) const;

 private:
  template <typename T>
  void bind(int index, const T& value) {
    if constexpr (IsOptional<T>::value) {
      if (value) {
        bind(index, *value);
      } else {
        bindNull(index);
      }
    } else if constexpr (std::is_same_v<T, std::nullopt_t>) {
      bindNull(index);
    } else if constexpr (std::is_same_v<T, bool>) {
      bindInteger(index, value ? 1 : 0);
    } else if constexpr (std::is_integral_v<T>) {
      bindInteger(index, static_cast<std::int64_t>(value));
    } else if constexpr (requires { value.time_since_epoch(); }) {
      bindInteger(index, std::chrono::duration_cast<std::chrono::seconds>(value.time_since_epoch()).count());
    } else {
      bindText(index, std::string_view(value));
    }
  }
  void bindInteger(int index, std::int64_t value);
  void bindText(int index, std::string_view text);
  void bindNull(int index);
  void check(int result) const;

  sqlite3* database_;
  sqlite3_stmt* statement_ = nullptr;
};

// A unit of work that is undone unless committed. Built on savepoints, so one
// may run inside another; the outermost one is the transaction.
class Transaction {
 public:
  explicit Transaction(SqliteDatabase& database);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  void commit();

 private:
  SqliteDatabase& database_;
  bool open_ = true;
};

}  // namespace orbiq::control_plane
