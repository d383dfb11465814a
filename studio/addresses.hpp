#ifndef VELTO_STUDIO_ADDRESSES_HPP
#define VELTO_STUDIO_ADDRESSES_HPP

// Where the studio sends its users: under the reserved domain example.org
// until the project has addresses of its own.
namespace velto {
namespace studio {
namespace addresses {

constexpr const char* web_page = "https://example.org/velto/";
constexpr const char* web_host = "example.org";
constexpr const char* changelog_base = "https://example.org/velto/changelog/";
constexpr const char* support_email = "support@example.org";

}  // namespace addresses
}  // namespace studio
}  // namespace velto

#endif
