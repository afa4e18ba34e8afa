#pragma once
// What the person does with a look run's report: approving it, which makes its fresh pictures the
// ones the checkout keeps in design/look/, and looking at its pictures, which the window shows from
// a data address.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace morvik::ide {

// Approves the report `report` of `repository` (the names report.json gives, each one part of a
// file name): every shot that is not "same" has its fresh picture written over the approved one, its
// `keeps` under the report's `dir`, through the atomic writer. Answers the `keeps` written, in shot
// order. Fails with "That check is gone; check the look again." when the report cannot be read, with
// the JSON reader's sentence when it is no report, and with "could not write {file} ({error})" at the
// first picture that cannot be kept (those before it stay). A name holding "/", "\", ".." or NUL
// is refused, as is a `keeps` that is not "design/look/{name}.png" or whose folder leads outside
// the report's `dir`: nothing is written outside it.
std::expected<std::vector<std::string>, std::string> approve_look_report(const std::filesystem::path& data_folder,
                                                                         const std::string& repository,
                                                                         const std::string& report);

// The largest picture the window is shown; a whole-page picture is far smaller.
inline constexpr std::uint64_t k_shown_picture_limit = std::uint64_t{64} << 20;

// The picture `path` as "data:image/png;base64,…", when it resolves (links followed) to a file
// ending in ".png" inside one of the places pictures are made or kept: the data folder's `look`
// and `pictures` folders, and design/look inside one of `checkouts` (the projects' repositories and
// their sessions' worktrees). "That picture is gone." when it does not resolve; "The IDE shows only
// the pictures it made or keeps." outside those places or for another extension; the system's
// description when it cannot be read ("Is a directory (os error 21)"), or "larger than …" past
// k_shown_picture_limit.
std::expected<std::string, std::string> read_shown_picture(const std::filesystem::path& data_folder,
                                                           const std::vector<std::filesystem::path>& checkouts,
                                                           const std::string& path);

}  // namespace morvik::ide
