#pragma once
// A station's own connection to a PostgreSQL server collection (internal to data/).
//
// The station's number is a session advisory lock held by this connection: while the
// station runs and its connection lives, the lock is held; when the process dies or its
// machine vanishes (TCP keepalives on both ends notice within seconds) the server ends
// the session and the lock with it, so the station's holds count as abandoned at once.

#include <cstdint>
#include <string>

#include "data/keyed_file.h"
#include "data/libpq.h"

namespace data {

// Opens a connection with this program's settings (keepalives, UTF-8, the application
// name) under those of `database`. *error is kCannotConnect with the server's message,
// or with why libpq itself could not be loaded.
PGconn* ConnectToServer(const std::string& database, Status* error);

// The error of a failed command: the code its SQLSTATE stands for, or kConnectionLost.
Status ServerError(PGconn* conn, const PGresult* result);

class ServerStation {
 public:
  explicit ServerStation(std::string database);
  ~ServerStation();
  ServerStation(const ServerStation&) = delete;
  ServerStation& operator=(const ServerStation&) = delete;

  const std::string& Database() const { return database_; }
  // The schema that holds the collection: its name, and quoted for SQL text.
  const std::string& SchemaName() const { return schema_; }
  const std::string& Schema() const { return quoted_schema_; }

  // The station's number; connects, or connects again after a lost connection, and takes
  // the number's lock. 0 with *error set when the server cannot be used.
  int64_t Number(Status* error);
  // Whether the station with this number holds its lock, asked through `conn`.
  bool Alive(PGconn* conn, int64_t station);

  // Round trips to the server by every file of this station so far (benchmarks count
  // them: on a real network they are the cost of an operation).
  int64_t RoundTrips() const { return round_trips_; }
  void CountRoundTrip() { ++round_trips_; }

 private:
  std::string database_;
  std::string schema_;
  std::string quoted_schema_;
  PGconn* conn_ = nullptr;
  int64_t station_ = 0;
  int64_t round_trips_ = 0;
};

}  // namespace data
