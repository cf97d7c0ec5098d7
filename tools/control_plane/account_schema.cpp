#include "tools/control_plane/account_schema.h"

namespace orbiq::control_plane {

namespace {

constexpr const char* schema = R"sql(
CREATE TABLE IF NOT EXISTS users (
  id INTEGER PRIMARY KEY,
  email TEXT NOT NULL UNIQUE,
  password_hash TEXT NOT NULL,
  email_verified INTEGER NOT NULL,
  suspended INTEGER NOT NULL DEFAULT 0,
  terms_version TEXT NOT NULL,
  invite_code TEXT NOT NULL UNIQUE,
  invited_by INTEGER REFERENCES users (id) ON DELETE SET NULL,
  created_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS sign_ins (
  id TEXT PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users (id) ON DELETE CASCADE,
  refresh_token_hash TEXT UNIQUE,
  client_name TEXT NOT NULL,
  system TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  last_seen_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS access_tokens (
  token_hash TEXT PRIMARY KEY,
  sign_in_id TEXT NOT NULL REFERENCES sign_ins (id) ON DELETE CASCADE,
  expires_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS wallets (
  user_id INTEGER PRIMARY KEY REFERENCES users (id) ON DELETE CASCADE,
  cash_fen INTEGER NOT NULL,
  bonus_fen INTEGER NOT NULL,
  bonus_expires_at INTEGER,
  commission_fen INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS entitlements (
  user_id INTEGER PRIMARY KEY REFERENCES users (id) ON DELETE CASCADE,
  plan_id TEXT NOT NULL,
  plan_name TEXT NOT NULL,
  plan_kind TEXT NOT NULL,
  is_trial INTEGER NOT NULL,
  expires_at INTEGER,
  traffic_total INTEGER NOT NULL,
  traffic_used INTEGER NOT NULL,
  ip_limit INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS verification_codes (
  user_id INTEGER PRIMARY KEY REFERENCES users (id) ON DELETE CASCADE,
  code TEXT NOT NULL,
  expires_at INTEGER NOT NULL,
  failed_attempts INTEGER NOT NULL,
  resent_at INTEGER);
CREATE TABLE IF NOT EXISTS mail (
  id INTEGER PRIMARY KEY,
  email TEXT NOT NULL,
  kind TEXT NOT NULL,
  code TEXT NOT NULL,
  sent_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS free_claims (
  user_id INTEGER NOT NULL REFERENCES users (id) ON DELETE CASCADE,
  day TEXT NOT NULL,
  claimed_at INTEGER NOT NULL,
  PRIMARY KEY (user_id, day));
CREATE TABLE IF NOT EXISTS orders (
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users (id) ON DELETE CASCADE,
  item_id TEXT NOT NULL,
  price_fen INTEGER NOT NULL,
  bonus_fen INTEGER NOT NULL,
  cash_fen INTEGER NOT NULL,
  created_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS idempotency_records (
  user_id INTEGER NOT NULL REFERENCES users (id) ON DELETE CASCADE,
  idempotency_key TEXT NOT NULL,
  path TEXT NOT NULL,
  answer TEXT NOT NULL,
  PRIMARY KEY (user_id, idempotency_key));
)sql";

}  // namespace

void createAccountTables(SqliteDatabase& database) { database.execute(schema); }

void emptyAccountTables(SqliteDatabase& database) {
  // The other tables follow users through their foreign keys; mail has none.
  Transaction transaction(database);
  database.execute("DELETE FROM users; DELETE FROM mail");
  transaction.commit();
}

}  // namespace orbiq::control_plane
