/*
 * Finds the English wording for an engine log text by exact match. The Japanese text is itself the
 * key: a caller passes the string it is about to log, and a hash map, filled from a constant array
 * on the first call, gives back the paired literal or null. A row works only while its key and the
 * text at the call agree byte for byte, so rewording a message there means rewording its row too.
 * Nothing is formatted or copied here; conversions such as %d stay in the result for the caller to
 * fill in.
 */
#include "core/log_texts.h"

#include <cstring>
#include <string_view>
#include <unordered_map>

namespace {

// Both members point to string literals, which live as long as the program, so neither the map nor
// a caller that keeps a result has to own or free them.
struct LogText {
    // Compared byte for byte, so blanks, full-width characters and a final line feed all count.
    // The row with ３Ｄ, for instance, is not found by a text that spells it 3D in half-width
    // characters.
    const char* japanese;
    // Takes the key's place as a printf format and receives the same arguments, so a swapped,
    // missing or extra conversion would make printf read the wrong ones.
    const char* english;
};

// Row order does not matter to the lookup, and a new row needs no other change because the loop
// below takes the length from the array. Where a key ends in a line feed its English does too:
// such a text is logged as it stands, and without the line feed the next text would run on in the
// same line. As an example of a format row, sizes -1 and 5 turn the negative-size row into "the
// size -1 x 5 is negative".
const LogText kLogTexts[] = {
    {"失敗しました", "failed"},
    // Refusals of the public calls ("<call>: " goes in front).
    {"EngineInit の前か EngineEnd の後です", "the engine is not running (before EngineInit or after EngineEnd)"},
    {"エンジンはもう動いています", "the engine is already running"},
    {"%d はグラフィックハンドルではありません", "%d is not a graph handle"},
    {"%d は別の種類のハンドルで、グラフィックハンドルではありません", "%d is a handle of another kind, not a graph handle"},
    {"グラフィックハンドル %d はもう有効ではありません (削除されたか、作り直されました)", "graph handle %d is no longer valid (deleted, or made before a reset)"},
    {"%d はサウンドハンドルではありません", "%d is not a sound handle"},
    {"%d は別の種類のハンドルで、サウンドハンドルではありません", "%d is a handle of another kind, not a sound handle"},
    {"サウンドハンドル %d はもう有効ではありません (削除されました)", "sound handle %d is no longer valid (deleted)"},
    {"%d はフォントハンドルではありません", "%d is not a font handle"},
    {"%d は別の種類のハンドルで、フォントハンドルではありません", "%d is a handle of another kind, not a font handle"},
    {"フォントハンドル %d はもう有効ではありません (削除されました)", "font handle %d is no longer valid (deleted)"},
    {"%d は接続のハンドルではありません", "%d is not a connection handle"},
    {"%d は別の種類のハンドルで、接続のハンドルではありません", "%d is a handle of another kind, not a connection handle"},
    {"接続のハンドル %d はもう有効ではありません (閉じられました)", "connection handle %d is no longer valid (closed)"},
    {"%d は不正なハンドルです", "%d is not a valid handle"},
    {"音を出す装置がないため、サウンドは使えません", "there is no sound device, so sounds cannot be used"},
    {"%d はムービーを再生しているグラフィックではありません", "graph %d does not show a movie"},
    {"1 か 0 を指定してください: %d", "the flag must be 1 or 0, not %d"},
    {"キーコードが不正です: %d", "key code %d is not 0..255"},
    {"ジョイパッドの番号が不正です: %d", "joypad number %d is not a connected pad"},
    {"ボタンが不正です: %d", "%d is not one of MOUSE_LEFT, MOUSE_RIGHT, MOUSE_MIDDLE"},
    {"ボタンの番号が不正です: %d", "button number %d is not 0..31"},
    {"大きさが不正です: %d x %d", "the size %d x %d is negative"},
    {"ダウンロード番号 %d には受け取ったデータがありません", "transfer %d holds no received body"},
    {"ダウンロード番号 %d のリダイレクト先を渡せません", "transfer %d has no redirect address to give"},
    {"ダウンロード番号 %d は有効ではありません", "%d is not a valid transfer"},
    {"リダイレクトの指定が不正です (%d)", "the redirect flag must be 1 or 0, not %d"},
    {"リダイレクト先を受け取る領域が不正です (%d)", "no buffer, or a buffer size of %d, for the redirect address"},
    {"接続先ホスト %s が見つかりませんでした", "host %s was not found"},
    {"接続先ホストが指定されていません", "no host was given"},
    {"ハンドルの書き込み先がありません", "no array was given for the handles"},
    {"パスが長すぎます", "the path is too long"},
    {"ファイル名がありません", "no file name was given"},
    {"ログファイル %s を作成できません", "cannot create the log file %s"},
    {"言語は QV_LOG_JA か QV_LOG_EN です: %d", "the language must be QV_LOG_JA or QV_LOG_EN, not %d"},
    {"フォントの作成に失敗しました", "could not create the font"},
    {"フォント名 %s はファイルのパスです (LoadFontFile で読み込みます)", "font name %s is a file path (load the file with LoadFontFile and use its family name)"},
    {"描画する文字列がありません", "no text was given"},
    {"描画する文字列の書式がありません", "no format text was given"},
    {"文字コードの指定 %d が異常です", "text encoding %d is neither QV_TEXT_SJIS nor QV_TEXT_UTF8"},
    {"既定のフォントは削除できません", "the default font cannot be deleted"},
    {"書式付き文字列のメモリの確保に失敗しました\n", "out of memory while formatting the text\n"},
    {"書式付き文字列の作成に失敗しました\n", "the format text could not be formatted\n"},
    {"最大値 %d が負です", "the maximum %d is negative"},
    {"再生の種類 %d が不正です (PLAY_NORMAL, PLAY_BACKGROUND, PLAY_LOOP)", "play type %d is not valid (PLAY_NORMAL, PLAY_BACKGROUND, PLAY_LOOP)"},
    {"再生バッファの数 %d は 1 から 10 です", "the number of play buffers must be 1..10, not %d"},
    {"再生位置 %d が不正です", "the position %d ms is negative"},
    {"再生位置 %d へ移動できませんでした", "could not move to %d ms"},
    {"分割数か大きさが不正です: 総数 %d 横 %d 縦 %d 大きさ %d x %d", "counts and cell size must be positive: total %d, across %d, down %d, cells %d x %d"},
    {"総数 %d が横 %d x 縦 %d に収まりません", "a total of %d cells does not fit in %d across x %d down"},
    {"合成モード %d が不正です", "blend mode %d is not a BLEND_* value"},
    {"音量 %d が不正です", "volume %d is not -10000..0"},
    {"音量 %d は 0 から 255 です", "volume %d is not 0..255"},
    {"DrawGraphRotated: 倍率か角度が不正です\n", "DrawGraphRotated: the scale must be above 0 and at most 1024, and the angle finite\n"},
    {"GetGraphSize: 書き込み先がありません\n", "GetGraphSize: both result pointers are null\n"},
    {"GetInputEvent: 書き込み先がありません\n", "GetInputEvent: the result pointer is null\n"},
    {"GetJoypadState: 書き込み先がありません\n", "GetJoypadState: the result pointer is null\n"},
    {"GetKeyboardState: 書き込み先がありません\n", "GetKeyboardState: the result pointer is null\n"},
    {"GetMousePoint: 書き込み先がありません\n", "GetMousePoint: both result pointers are null\n"},
    {"GetTextComposition: 書き込み先がないか大きさが不正です\n", "GetTextComposition: no buffer, or a size below 1\n"},
    {"GetTextInput: 書き込み先がないか大きさが不正です\n", "GetTextInput: no buffer, or a size below 1\n"},
    {"GetTextSize: 結果の書き込み先がありません\n", "GetTextSize: both result pointers are null\n"},
    {"LoadBlendGraph: ファイル名がありません\n", "LoadBlendGraph: no file name was given\n"},
    {"LoadGraphFromMemory: データがありません\n", "LoadGraphFromMemory: no data, or a size below 1\n"},
    {"LoadGraphWithAlphaFile: ファイル名がありません\n", "LoadGraphWithAlphaFile: a file name is missing\n"},
    {"LoadSoundFromMemory: データがありません\n", "LoadSoundFromMemory: no data, or a size below 1\n"},
    {"LoadStreamSound: ファイル名がありません\n", "LoadStreamSound: no file name was given\n"},
    {"MakeGraph: 大きさが不正です\n", "MakeGraph: width and height must be above 0\n"},
    {"MakeGraph: 描画の準備ができていません\n", "MakeGraph: drawing is not ready (call EngineInit first)\n"},
    {"OpenDataFile: ファイル名がありません\n", "OpenDataFile: no file name was given\n"},
    {"ReadDataFile: 読み込み先が不正です\n", "ReadDataFile: no buffer, or a negative size\n"},
    {"SaveScreenshot: ファイルを書き込めませんでした\n", "SaveScreenshot: could not write the file\n"},
    {"SaveScreenshot: ファイル名がありません\n", "SaveScreenshot: no file name was given\n"},
    {"SaveScreenshot: メモリの確保に失敗しました\n", "SaveScreenshot: out of memory\n"},
    {"SaveScreenshot: 拡張子は .png か .bmp です\n", "SaveScreenshot: the file name must end in .png or .bmp\n"},
    {"SaveScreenshot: 画面がありません\n", "SaveScreenshot: there is no screen (call EngineInit first)\n"},
    {"SaveScreenshot: 画面を読み取れませんでした\n", "SaveScreenshot: could not read the screen back\n"},
    {"SeekDataFile: 基準位置が不正です\n", "SeekDataFile: origin must be 0, 1 or 2\n"},
    {"SetArchiveExtensionName: 拡張子がありません\n", "SetArchiveExtensionName: no extension was given\n"},
    {"SetDoubleStartCheck: 1 か 0 を指定してください\n", "SetDoubleStartCheck: the flag must be 1 or 0\n"},
    {"SetDrawArea: 描画の準備ができていません\n", "SetDrawArea: drawing is not ready (call EngineInit first)\n"},
    {"SetDrawFilterMode: モードが不正です\n", "SetDrawFilterMode: the mode must be 0 or 1\n"},
    {"SetHardwareRender: 1 か 0 を指定してください\n", "SetHardwareRender: the flag must be 1 or 0\n"},
    {"SetHardwareRender: ３Ｄデバイスを作成できないためソフトウェアで描画します\n", "SetHardwareRender: no 3D device can be made, so drawing stays in software\n"},
    {"SetScreenMode: EngineInit の前に呼んでください\n", "SetScreenMode: call it before EngineInit\n"},
    {"SetScreenMode: 画面の大きさが不正です\n", "SetScreenMode: the size must be 1..16384 each way\n"},
    {"SetScreenMode: 色数は 16 か 32 です\n", "SetScreenMode: the colour depth must be 16 or 32\n"},
    {"SetWindowIcon: ファイル名がありません\n", "SetWindowIcon: no file name was given\n"},
    {"StartInputPlayback: ファイル名がありません\n", "StartInputPlayback: no file name was given\n"},
    {"StartInputRecording: ファイル名がありません\n", "StartInputRecording: no file name was given\n"},
    {"StartJoypadVibration: 強さが範囲外です\n", "StartJoypadVibration: the power must be 0..1000\n"},
    {"StopJoypadVibration: ジョイパッドの番号が不正です\n", "StopJoypadVibration: the joypad number is not a connected pad\n"},
};

}  // namespace

// Must be asked before the arguments are filled in, since the keys hold the bare conversions: "%d
// は不正なハンドルです" is found, while "7 は不正なハンドルです" gives null. Likewise "失敗しました" gives "failed", but the
// same text with a line feed added is a different key and gives null. The text must be a
// NUL-terminated string and not null, because its length is measured to build the key.
const char* LogTextEnglish(const char* text) {
    // The initializer runs once, on the first call; the language makes other threads that arrive
    // meanwhile wait for it. After that the map is only read, so lookups need no lock of their
    // own.
    static const auto* table = [] {
        // The map is never deleted, so a text logged while static objects are being destroyed at
        // process end can still be looked up. Its string_view keys refer to the literals in the
        // array instead of copying them.
        auto* m = new std::unordered_map<std::string_view, const char*>;
        // emplace leaves an existing entry alone, so if two rows had the same Japanese text, the
        // earlier one would win.
        for (const LogText& t : kLogTexts) m->emplace(t.japanese, t.english);
        return m;
    }();
    const auto it = table->find(text);
    // Null only says that there is no rendering; the caller then has to fall back on its own text.
    return it == table->end() ? nullptr : it->second;
}
