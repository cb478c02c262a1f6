// The PostgreSQL implementation of the store, chosen by a
// "postgresql://..." store address: any number of servers on any number of
// hosts share one database.
#pragma once

#include <memory>
#include <string>

#include "idserver/id_store.h"

namespace kx::idserver {

bool IsPostgresStoreUrl(const std::string& store);
// Opens the store; refuses a database whose schema is not this server's.
std::unique_ptr<IdStore> OpenPostgresStore(const std::string& url, std::string* error);
// Brings the database's schema to this server's version; says what it did.
bool MigratePostgresStore(const std::string& url, std::string* report);

}  // namespace kx::idserver
