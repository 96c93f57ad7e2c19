#include "app/host_tools/file_tool.hpp"

#include <boost/json/object.hpp>

#include "app/host_tools/file_browsing.hpp"
#include "app/host_tools/file_transfer.hpp"
#include "app/host_tools/host_tool_texts.hpp"
#include "app/peer_rpc/method_table.hpp"
#include "app/support/json.hpp"
#include "app/support/posted_result.hpp"

namespace zv::app::host_tools {
namespace {

using peer_rpc::RemoteFSChunkDownloadRequest;
using peer_rpc::RemoteFSChunkUploadRequest;
using peer_rpc::RemoteFSDownloadRequest;
using peer_rpc::RemoteFSListRequest;
using peer_rpc::RemoteFSMkdirRequest;
using peer_rpc::RemoteFSUploadRequest;

template <class T>
HostToolReply reply(const FsResult<T>& result) {
  if (!result) return errorReply(result.error().message);
  if constexpr (std::is_same_v<T, QString>) {
    // A new folder is answered with its path alone.
    return jsonReply(boost::json::object{{"path", support::json::toJsonString(*result)}});
  } else {
    return jsonReply(support::json::toJson(*result));
  }
}

// Decodes the request's record and hands it to serve; a payload that is not the record gets the method's text.
template <class Request, class Serve>
HostToolReply served(const HostToolRequest& request, QString (*badRequest)(), Serve serve) {
  auto decoded = support::json::decode<Request>(request.params);
  if (!decoded) return errorReply(badRequest());
  return reply(serve(std::move(*decoded)));
}

}  // namespace

FileTool::FileTool(FileAccessSettings settings, StagingLimits limits, UploadStaging::Clock now)
    : settings_(std::move(settings)), staging_(settings_.stagingRoot, limits, std::move(now)) {
  scheduleSweep();
}

FileTool::~FileTool() { close(); }

void FileTool::close() {
  queue_.close();
  staging_.clear();
}

void FileTool::scheduleSweep() {
  queue_.postAfter(kSweepPeriod, [this] {
    staging_.removeExpired();
    scheduleSweep();
  });
}

HostToolReply FileTool::serve(const HostToolRequest& request) {
  const FileAccessRules rules(settings_);
  const QString& m = request.method;
  if (peer_rpc::methods::fsList.is(m)) {
    // A payload that is not the record lists the starting folder.
    const auto decoded = support::json::decode<RemoteFSListRequest>(request.params);
    return reply(listDirectory(rules, decoded ? decoded->path : std::nullopt));
  }
  if (peer_rpc::methods::fsDownload.is(m)) {
    return served<RemoteFSDownloadRequest>(request, texts::badDownloadRequest,
                                           [&](const auto& r) { return downloadFile(rules, r.path); });
  }
  if (peer_rpc::methods::fsDownloadChunk.is(m)) {
    return served<RemoteFSChunkDownloadRequest>(request, texts::badChunkDownloadRequest,
                                                [&](const auto& r) { return downloadFileChunk(rules, r); });
  }
  // An upload's size is known from its text, before anything is decoded.
  if (peer_rpc::methods::fsUpload.is(m)) {
    if (request.params.size() > TransferLimits::requestBytesFor(TransferLimits::kWholeFileBytes)) {
      return errorReply(texts::wholeUploadTooLarge());
    }
    return served<RemoteFSUploadRequest>(request, texts::badUploadRequest,
                                         [&](auto&& r) { return uploadFile(rules, staging_, std::move(r)); });
  }
  if (peer_rpc::methods::fsUploadChunk.is(m)) {
    if (request.params.size() > TransferLimits::requestBytesFor(TransferLimits::kMaxChunkBytes)) {
      return errorReply(texts::uploadChunkTooLarge());
    }
    return served<RemoteFSChunkUploadRequest>(request, texts::badChunkUploadRequest, [&](auto&& r) {
      return uploadFileChunk(rules, staging_, request.callerDeviceId, std::move(r));
    });
  }
  if (peer_rpc::methods::fsMkdir.is(m)) {
    return served<RemoteFSMkdirRequest>(request, texts::badMkdirRequest,
                                        [&](const auto& r) { return makeDirectory(rules, r.dir_path, r.folder_name); });
  }
  return unknownMethodReply(m);
}

QCoro::Task<HostToolReply> FileTool::handle(HostToolRequest request) {
  auto [job, done] = support::postedResult<HostToolReply>(context_.get(), [this, request] { return serve(request); });
  queue_.post(std::move(job));
  const std::optional<HostToolReply> answer = co_await done;
  // The tool went away before the request was served.
  if (!answer) co_return errorReply(texts::toolStopped());
  co_return *answer;
}

}  // namespace zv::app::host_tools
