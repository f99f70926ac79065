// One discovered submission file and the submissions map.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace quorvel_core::models::submission {

struct StudentFile {
  std::filesystem::path path;
  std::string language;
};

// Student id to that student's files, each list in path order.
using Submissions = std::map<std::string, std::vector<StudentFile>>;

}  // namespace quorvel_core::models::submission

namespace quorvel_core::models {
using submission::StudentFile;
using submission::Submissions;
}  // namespace quorvel_core::models
