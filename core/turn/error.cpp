#include "core/turn/error.hpp"

namespace zv::turn {

Error Error::stun(stun::Error error) {
  Error out(ErrorKind::Stun);
  out.stun_ = std::move(error);
  return out;
}

std::string_view error_kind_name(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::ErrAllRetransmissionsFailed: return "ErrAllRetransmissionsFailed";
    case ErrorKind::ErrChannelBindNotFound: return "ErrChannelBindNotFound";
    case ErrorKind::ErrOneAllocateOnly: return "ErrOneAllocateOnly";
    case ErrorKind::ErrNonStunmessage: return "ErrNonStunmessage";
    case ErrorKind::ErrUnexpectedStunrequestMessage: return "ErrUnexpectedStunrequestMessage";
    case ErrorKind::ErrInvalidChannelNumber: return "ErrInvalidChannelNumber";
    case ErrorKind::ErrBadChannelDataLength: return "ErrBadChannelDataLength";
    case ErrorKind::ErrUnexpectedEof: return "ErrUnexpectedEof";
    case ErrorKind::ErrTryAgain: return "ErrTryAgain";
    case ErrorKind::ErrAlreadyClosed: return "ErrAlreadyClosed";
    case ErrorKind::ErrTransactionClosed: return "ErrTransactionClosed";
    case ErrorKind::ErrWaitForResultOnNonResultTransaction: return "ErrWaitForResultOnNonResultTransaction";
    case ErrorKind::ErrShortBuffer: return "ErrShortBuffer";
    case ErrorKind::ErrUnexpectedResponse: return "ErrUnexpectedResponse";
    case ErrorKind::ParseIp: return "ParseIp";
    case ErrorKind::Io: return "Io";
    case ErrorKind::Util: return "Util";
    case ErrorKind::Stun: return "Stun";
    case ErrorKind::Other: return "Other";
  }
  return "Unknown";
}

std::string Error::text() const {
  switch (kind_) {
    case ErrorKind::ErrAllRetransmissionsFailed: return "all retransmissions failed";
    case ErrorKind::ErrChannelBindNotFound: return "no binding found for channel";
    case ErrorKind::ErrOneAllocateOnly: return "only one Allocate() caller is allowed";
    case ErrorKind::ErrNonStunmessage: return "non-STUN message from STUN server";
    case ErrorKind::ErrUnexpectedStunrequestMessage: return "unexpected STUN request message";
    case ErrorKind::ErrInvalidChannelNumber: return "channel number not in [0x4000, 0x7FFF]";
    case ErrorKind::ErrBadChannelDataLength: return "channelData length != len(Data)";
    case ErrorKind::ErrUnexpectedEof: return "unexpected EOF";
    case ErrorKind::ErrTryAgain: return "try again";
    case ErrorKind::ErrAlreadyClosed: return "already closed";
    case ErrorKind::ErrTransactionClosed: return "transaction closed";
    case ErrorKind::ErrWaitForResultOnNonResultTransaction: return "wait_for_result called on non-result transaction";
    case ErrorKind::ErrShortBuffer: return "too short buffer";
    case ErrorKind::ErrUnexpectedResponse: return "unexpected response type";
    case ErrorKind::ParseIp: return "parse addr: " + text_;
    case ErrorKind::Io: return "io error: " + (io_ ? io_->text : std::string());
    case ErrorKind::Util: return io_ ? io_->text : std::string();
    case ErrorKind::Stun: return stun_ ? stun_->text() : std::string();
    case ErrorKind::Other: return text_;
  }
  return "unknown TURN error";
}

std::string Error::debug() const {
  std::string out(error_kind_name(kind_));
  switch (kind_) {
    case ErrorKind::ParseIp:
    case ErrorKind::Other: return out + "(\"" + text_ + "\")";
    case ErrorKind::Io:
    case ErrorKind::Util: return out + "(" + (io_ ? io_->text : std::string()) + ")";
    case ErrorKind::Stun: return out + "(" + (stun_ ? stun_->text() : std::string()) + ")";
    default: return out;
  }
}

std::optional<std::string> Error::source() const {
  switch (kind_) {
    case ErrorKind::ParseIp: return text_;
    case ErrorKind::Io:
    case ErrorKind::Util: return io_ ? io_->text : std::string();
    case ErrorKind::Stun: return stun_ ? stun_->text() : std::string();
    default: return std::nullopt;
  }
}

}  // namespace zv::turn
