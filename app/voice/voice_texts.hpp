#pragma once
// The user texts of voice input: the failure texts and those of the voice settings.
#include <QString>

#include "app/voice/voice_input_error.hpp"

namespace zv::app::voice::texts {

QString errorText(ZVVoiceInputError error);

// How the settings reach the account, which decides what the texts may promise: signed out nothing leaves this
// machine; a loopback server without TLS is reached in the clear; otherwise through TLS.
enum class SyncChannel { signedOut, plainLoopback, encrypted };

inline const QString kTitle = QStringLiteral("阿里千问语音输入");
QString statusCaption(bool hasKey, SyncChannel channel);
QString badge(bool hasKey);
QString keyPlaceholder(bool hasKey);
inline const QString kAdvancedTitle = QStringLiteral("高级接口设置（默认 Qwen Audio 3.1 ASR Flash）");
inline const QString kModelCaption = QStringLiteral("识别模型");
inline const QString kEndpointCaption = QStringLiteral("接口地址");
inline const QString kEndpointPlaceholder = QStringLiteral("留空则使用默认千问语音识别接口");
inline const QString kResetDefaults = QStringLiteral("恢复默认模型与地址");
QString saveLabel(bool hasKey, bool keyFieldBlank);
inline const QString kTestLabel = QStringLiteral("测试连接");
inline const QString kTestingLabel = QStringLiteral("测试中...");
inline const QString kRemoveName = QStringLiteral("移除已保存的密钥");
inline const QString kRemoveConfirmTitle = QStringLiteral("确定移除已保存的千问语音密钥吗？手机端与 Mac 端将同步移除。");
inline const QString kRemoveConfirm = QStringLiteral("移除密钥");
inline const QString kCancel = QStringLiteral("取消");
QString footnote(SyncChannel channel);
inline const QString kTestPassed = QStringLiteral("千问语音识别连接正常！");
inline const QString kRecognitionFallback = QStringLiteral("语音识别未成功，请稍后重试");

// The dictation bar.
inline const QString kRecord = QStringLiteral("开始语音输入");
inline const QString kStop = QStringLiteral("停止并识别");
inline const QString kRecognising = QStringLiteral("识别中...");
inline const QString kInsert = QStringLiteral("插入");
inline const QString kInsertReturn = QStringLiteral("插入并回车");
inline const QString kDraftPlaceholder = QStringLiteral("识别结果可在此修改");

// The outcome of a save (removed: a removal) as the feedback line says it.
QString syncedText(bool removed, SyncChannel channel);
QString savedHereOnlyText(bool removed, bool signedOut);

// The debug-log line of a synchronisation that reached the account.
QString syncLogLine(bool cleared, bool encrypted);

}  // namespace zv::app::voice::texts
