#pragma once

#include "common/json_tree.h"

namespace nexgate::validation {

// Drops every member whose name occurs again later in the same object, in the
// whole tree, so each object holds what a map decoded from the text would: one
// member per name, the last one written. Member counts and lookups then agree
// with what the engine reads. No recursion: any depth the parser accepts is fine.
void keepLastOfRepeatedMembers(orbiq::json::Value& root);

}  // namespace nexgate::validation
