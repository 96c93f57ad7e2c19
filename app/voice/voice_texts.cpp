#include "app/voice/voice_texts.hpp"

namespace zv::app::voice::texts {

QString errorText(ZVVoiceInputError error) {
  switch (error) {
    case ZVVoiceInputError::missingKey:
      return QStringLiteral("请先前往「我的 → 阿里千问语音输入」（或电脑端「设置 → 语音」）填写 API Key");
    case ZVVoiceInputError::invalidKey:
      return QStringLiteral("请输入有效的千问 API Key");
    case ZVVoiceInputError::invalidEndpoint:
      return QStringLiteral("语音识别接口地址格式无效（需为 HTTPS 地址）");
    case ZVVoiceInputError::forbidden:
      return QStringLiteral("千问拒绝了密钥或语音识别权限，请检查 Key 是否有效");
    case ZVVoiceInputError::rateLimited:
      return QStringLiteral("千问接口调用频率或额度已达上限，请稍后再试");
    case ZVVoiceInputError::microphoneDenied:
      return QStringLiteral("未开启麦克风权限，请在系统设置中允许 ZVRemote 使用麦克风");
    case ZVVoiceInputError::capture:
      return QStringLiteral("无法录制语音，请检查麦克风状态后重试");
    case ZVVoiceInputError::tooShort:
      return QStringLiteral("说话时间太短，请再多说一点内容");
    case ZVVoiceInputError::missingTranscript:
      return QStringLiteral("未识别到清晰语音文字，请重试或直接点击输入");
    case ZVVoiceInputError::recognitionFailed:
    case ZVVoiceInputError::invalidResponse:
      return kRecognitionFallback;
    case ZVVoiceInputError::unreachable:
      return QStringLiteral("无法连接千问语音服务，请检查网络或 API Key");
    case ZVVoiceInputError::timedOut:
      return QStringLiteral("千问语音识别响应超时，请重试");
    case ZVVoiceInputError::keyStorage:
      return QStringLiteral("无法将 API Key 存入系统钥匙串，原先保存的密钥保持不变");
  }
  return kRecognitionFallback;
}

QString statusCaption(bool hasKey, SyncChannel channel) {
  if (!hasKey) return QStringLiteral("未配置 · 填入一次后手机端与 Mac 端自动同步");
  switch (channel) {
    case SyncChannel::encrypted:
      return QStringLiteral("已配置 · 手机端与 Mac 端自动加密同步");
    case SyncChannel::plainLoopback:
      return QStringLiteral("已配置 · 经本机 http 连接同步（未加密）");
    case SyncChannel::signedOut:
      break;
  }
  return QStringLiteral("已配置 · 仅保存在本机（登录账号后同步）");
}

QString badge(bool hasKey) { return hasKey ? QStringLiteral("已就绪") : QStringLiteral("待填写"); }

QString keyPlaceholder(bool hasKey) {
  return hasKey ? QStringLiteral("已保存密钥（输入新 Key 可直接替换并同步）") : QStringLiteral("粘贴阿里千问 API Key");
}

QString saveLabel(bool hasKey, bool keyFieldBlank) {
  return hasKey && keyFieldBlank ? QStringLiteral("同步配置") : QStringLiteral("保存并多端同步");
}

QString footnote(SyncChannel channel) {
  const QString tail = QStringLiteral("远程控制时点按麦克风即可直接语音输入或一键发送回车执行。");
  switch (channel) {
    case SyncChannel::encrypted:
      return QStringLiteral("密钥在本机存入系统钥匙串，并通过加密通道同步至你当前账号下的手机端与 Mac 端。") + tail;
    case SyncChannel::plainLoopback:
      return QStringLiteral("密钥在本机存入系统钥匙串；当前服务器是本机的 http 地址，同步时密钥不经加密传输。") + tail;
    case SyncChannel::signedOut:
      break;
  }
  return QStringLiteral("密钥在本机存入系统钥匙串；登录账号后，会通过加密通道同步至你账号下的手机端与 Mac 端。") + tail;
}

QString syncedText(bool removed, SyncChannel channel) {
  const bool encrypted = channel == SyncChannel::encrypted;
  if (removed) {
    return encrypted ? QStringLiteral("已从本机及云端同步移除语音密钥。")
                     : QStringLiteral("已从本机及云端移除语音密钥（本机 http 连接，未加密）。");
  }
  return encrypted ? QStringLiteral("已保存并加密同步至当前账号所有在线设备。")
                   : QStringLiteral("已保存并同步至当前账号所有在线设备（本机 http 连接，未加密）。");
}

QString savedHereOnlyText(bool removed, bool signedOut) {
  if (signedOut) {
    return removed ? QStringLiteral("已从本机移除语音密钥（未登录账号，未同步）。")
                   : QStringLiteral("已保存到本机（未登录账号，未同步）。");
  }
  return removed ? QStringLiteral("已从本机移除语音密钥，但暂时无法连接服务器，云端未同步。")
                 : QStringLiteral("已保存到本机，但暂时无法连接服务器，未能同步至账号。");
}

QString syncLogLine(bool cleared, bool encrypted) {
  if (cleared) return QStringLiteral("已同步移除千问语音密钥");
  return encrypted ? QStringLiteral("千问语音密钥已加密同步至云端")
                   : QStringLiteral("千问语音密钥已同步至云端（本机 http，未加密）");
}

}  // namespace zv::app::voice::texts
