#pragma once
// The six documents every brain must have, and whether a folder holds them: present, named with
// another letter case, absent or unreadable. The structure check and the status report both judge
// a brain folder by them.

#include <array>
#include <filesystem>
#include <optional>
#include <string>

namespace morvik::engine {

// True when one of the brain's own files can be read whole: the install stamp beside the folder's
// parent, or one of the six required documents in the folder.
bool is_brain_folder(const std::filesystem::path& folder);

struct RequiredDocument {
  std::string name;
  std::string role;
  std::string absence;  // "blocking" or "reported"
};
extern const std::array<RequiredDocument, 6> k_required_documents;

struct RequiredPresence {
  const RequiredDocument* document = nullptr;
  std::string state;  // "present", "misnamed", "absent" or "unreadable"
  std::optional<std::string> error_code;
  std::optional<std::string> actual_name;
};
std::array<RequiredPresence, 6> required_documents_presence(const std::filesystem::path& brain_folder);
std::string required_file_state_sentence(const RequiredPresence& entry);

}  // namespace morvik::engine
