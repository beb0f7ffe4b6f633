/*
 * Follows a project file from being opened to being linked with its project id.
 * register_pending_open keeps the document and its path, and accept_open_project turns that into a
 * link only when it is given the same document again. associate_project_path sets a link directly,
 * and associated_project_path reads it. All of them work on the one ProjectAssociations value that
 * each test creates afresh.
 */
#include <gtest/gtest.h>

#include "storage/associations.h"

namespace brelvo::storage {
namespace {

using json::Json;

// The width is pasted in as raw JSON text, so "30" gives an integer and "30.0" a floating-point
// number.
Json project(const std::string& id, const std::string& updated_at = "2024-05-01T10:00:00Z",
             const std::string& width = "30") {
  return *json::parse(R"({"id":")" + id + R"(","revision":3,"updatedAt":")" + updated_at +
                      R"(","parameters":{"widthMm":)" + width + "}}");
}

const std::string kId = "0b7e4a52-9f6c-4c3e-8d1a-2f5b6c7d8e9f";

TEST(ProjectAssociations, AcceptWithoutOpenFails) {
  ProjectAssociations associations;
  auto accepted = accept_open_project(associations, project(kId));
  ASSERT_FALSE(accepted);
  EXPECT_EQ(accepted.error(), command_error("READ_FAILED", "Không có file đang chờ mở."));
}

TEST(ProjectAssociations, AcceptingTheOpenedDocumentLinksItOnce) {
  ProjectAssociations associations;
  register_pending_open(associations, project(kId), "/home/u/a.kvtproj");
  EXPECT_FALSE(associated_project_path(associations, kId));
  ASSERT_TRUE(accept_open_project(associations, project(kId)));
  EXPECT_EQ(associated_project_path(associations, kId), std::filesystem::path("/home/u/a.kvtproj"));
  EXPECT_TRUE(associations.pending_opens.empty());

  // The first acceptance used up the pending open, so the same document now finds nothing waiting.
  auto again = accept_open_project(associations, project(kId));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, "Không có file đang chờ mở.");
}

TEST(ProjectAssociations, ChangedDocumentIsRefusedAndThePendingOpenStays) {
  ProjectAssociations associations;
  register_pending_open(associations, project(kId), "/p/a.kvtproj");
  // One document differs by a second in updatedAt, the other only in writing the width as 30.0
  // instead of 30. Numerically equal is not enough to count as unchanged.
  for (const Json& changed :
       {project(kId, "2024-05-01T10:00:01Z"), project(kId, "2024-05-01T10:00:00Z", "30.0")}) {
    auto refused = accept_open_project(associations, changed);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), command_error("INVALID_PROJECT", "Dự án đang mở đã thay đổi."));
    EXPECT_FALSE(associated_project_path(associations, kId));
  }
  EXPECT_TRUE(accept_open_project(associations, project(kId)));
}

TEST(ProjectAssociations, IdThatIsNoTextIsRefused) {
  ProjectAssociations associations;
  Json numbered = project(kId);
  numbered["id"] = 7;
  // No open is pending either, yet the error is about the id: the id is checked before the search
  // for a pending open.
  auto refused = accept_open_project(associations, numbered);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), command_error("INVALID_PROJECT", "Mã dự án không hợp lệ."));
}

TEST(ProjectAssociations, LaterOpenOfTheSameIdReplacesTheEarlier) {
  ProjectAssociations associations;
  register_pending_open(associations, project(kId), "/p/first.kvtproj");
  register_pending_open(associations, project(kId, "2024-06-01T00:00:00Z"), "/p/second.kvtproj");
  ASSERT_EQ(associations.pending_opens.size(), 1u);
  // The first document no longer matches what is pending under this id. Its refusal leaves the
  // second open in place for the next line.
  EXPECT_FALSE(accept_open_project(associations, project(kId)));
  ASSERT_TRUE(accept_open_project(associations, project(kId, "2024-06-01T00:00:00Z")));
  EXPECT_EQ(associated_project_path(associations, kId), std::filesystem::path("/p/second.kvtproj"));
}

TEST(ProjectAssociations, LinksAreReplacedAndIndependentOfPendingOpens) {
  ProjectAssociations associations;
  associate_project_path(associations, kId, "/p/saved.kvtproj");
  register_pending_open(associations, project(kId), "/p/opened.kvtproj");
  // Registering an open does not touch an existing link; only accepting it does.
  EXPECT_EQ(associated_project_path(associations, kId), std::filesystem::path("/p/saved.kvtproj"));
  associate_project_path(associations, kId, "/p/saved-as.kvtproj");
  EXPECT_EQ(associated_project_path(associations, kId),
            std::filesystem::path("/p/saved-as.kvtproj"));
  // Acceptance overwrites the link even though it was set after the open was registered.
  ASSERT_TRUE(accept_open_project(associations, project(kId)));
  EXPECT_EQ(associated_project_path(associations, kId), std::filesystem::path("/p/opened.kvtproj"));
  // Ids are compared byte for byte.
  EXPECT_FALSE(associated_project_path(associations, "0B7E4A52-9F6C-4C3E-8D1A-2F5B6C7D8E9F"));
}

}  // namespace
}  // namespace brelvo::storage
