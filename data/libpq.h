#pragma once
// The PostgreSQL client library (internal to data/), opened when the first server
// collection is used (data/shared_library.h). Every call into libpq goes through Pq().

#include <libpq-fe.h>

#include <cstdlib>
#include <string>

#include "data/shared_library.h"

namespace data {

// The functions this program calls.
// clang-format off
#define TAPEDEX_LIBPQ_FUNCTIONS(F) \
  F(PQclear) \
  F(PQconnectdbParams) \
  F(PQconninfoFree) \
  F(PQconninfoParse) \
  F(PQerrorMessage) \
  F(PQexec) \
  F(PQexecParams) \
  F(PQexecPrepared) \
  F(PQfinish) \
  F(PQfreemem) \
  F(PQgetisnull) \
  F(PQgetlength) \
  F(PQgetvalue) \
  F(PQntuples) \
  F(PQprepare) \
  F(PQresultErrorField) \
  F(PQresultStatus) \
  F(PQsetClientEncoding) \
  F(PQsetNoticeProcessor) \
  F(PQstatus) \
  F(PQtransactionStatus)
// clang-format on

TAPEDEX_FUNCTION_TABLE(Libpq, "libpq.so.5", TAPEDEX_LIBPQ_FUNCTIONS);

// libpq, or nullptr with *why ("libpq.so.5: cannot open shared object file ...").
inline const Libpq* LoadLibpq(std::string* why = nullptr) { return LoadTable<Libpq>(why); }

// libpq, for code that holds a connection or a result: every one of those was made
// after a LoadLibpq() that succeeded (ConnectToServer() makes the connections).
inline const Libpq& Pq() {
  const Libpq* pq = LoadTable<Libpq>(nullptr);
  if (pq == nullptr) std::abort();  // no connection or result can exist then
  return *pq;
}

}  // namespace data
