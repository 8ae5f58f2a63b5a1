#include "utility/texts/text_table.h"

#include <array>

namespace nvc::texts {
namespace {

// Table 0x0409, English (United States).
constexpr std::
    array<std::string_view, kLastText - kFirstText + 1>
        kEnglish{
            "Touch Screen Information",                                            // 101
            "Active",                                                              // 102
            "&Change",                                                             // 103
            "I&dentifier",                                                         // 104
            "Support Resistive",                                                   // 105
            "&Apply",                                                              // 106
            "Close(&X)",                                                           // 107
            "&Info.",                                                              // 108
            "Setting",                                                             // 109
            "Cursor",                                                              // 110
            "Sound && Drawing",                                                    // 111
            "Display",                                                             // 112
            "Buttion Select Window",                                               // 113
            "&Show",                                                               // 114
            "&Hide",                                                               // 115
            "A&uto-launch after Booting",                                          // 116
            "&DblClick.",                                                          // 117
            "Cali&b.",                                                             // 118
            "Calib(&25p)",                                                         // 119
            "Fine-Offset",                                                         // 120
            "Touch-Mouse Event Mode",                                              // 121
            "Press, Release and Move ",                                            // 122
            "Button Mode(Click)",                                                  // 123
            "Click ",                                                              // 124
            "etc.",                                                                // 125
            "Show icon in tray area(&N) ",                                         // 126
            "Select Degree",                                                       // 127
            "Standard",                                                            // 128
            "No Response from Touch Device.",                                      // 129
            "Select Action ",                                                      // 130
            "N&o-Sound ",                                                          // 131
            "Advanced Setting",                                                    // 132
            "&Frequency",                                                          // 133
            "&Duration ",                                                          // 134
            "D&efault",                                                            // 135
            "Select Monitor where Touch located.",                                 // 136
            "Screen Resolution",                                                   // 137
            "Screen Color",                                                        // 138
            "Configuration",                                                       // 139
            "Press the target with your finger or stylus pen until it flickers.",  // 140
            "Center",                                                              // 141
            "Press any Key to Exit.(Remaining Time  %d sec)",                      // 142
            "Calibration Information ",                                            // 143
            "Calibration is successful",                                           // 144
            "Calibration is failed.",                                              // 145
            "DoubeClick Option ",                                                  // 146
            "Time",                                                                // 147
            "Width",                                                               // 148
            "Height",                                                              // 149
            "Area",                                                                // 150
            "Example",                                                             // 151
            "Cancel",                                                              // 152
            "Device",                                                              // 153
            "Model",                                                               // 154
            "Version",                                                             // 155
            "Csum",                                                                // 156
            "Status",                                                              // 157
            "ID",                                                                  // 158
            "Frame Error Data occurs",                                             // 159
            "Data Timeover occurs .",                                              // 160
            "IO-Device is ambiguous.",                                             // 161
            "List and Collection is not same..",                                   // 162
            "Cannot find.",                                                        // 163
            "While loading Touch-settings(reg), Invalid device input string..",    // 164
            "While saveing Touch-settings, Invalid \"Device Input String\"",       // 165
            "Cannot apply the change!",                                            // 166
            "System Info.",                                                        // 167
            "Current Display-Device is ambiguous!",                                // 168
            "Change the selected device to the Active-Device?",                    // 169
            "Point",                                                               // 170
            "Input",                                                               // 171
            "Device-Identifier(String)",                                           // 172
            "English",                                                             // 173
            "Nelvacorde USB(Resistive)",                                           // 174
            "Press",                                                               // 175
            "Rotation",                                                            // 176
            "Cursor",                                                              // 177
            "Release",                                                             // 178
            "Nelvacorde USB(RS) Configuration",                                    // 179
            "&Display",                                                            // 180
            "Dra&wing",                                                            // 181
            "&OK",                                                                 // 182
            "Calibration",                                                         // 183
            "Found the unknown device.",                                           // 184
            "Not found Touch-Info.",                                               // 185
            "Changing Active-Device is failed.",                                   // 186
            "Touch-Calibration is necessary.",                                     // 187
            "USB Configuration",                                                   // 188
            "A&pply",                                                              // 189
            "Drawing Test",                                                        // 190
            "DoubleClick",                                                         // 191
            "I&dentify",                                                           // 192
            "Release the Target!",                                                 // 193
            "Failed to save Calibration Data!",                                    // 194
            "Failed to save Touch-Setting!",                                       // 195
            "Several functions can be tested using this tool, including touch pointing, drawing, "
            "etc.",  // 196
        };

}  // namespace

std::string TableText(std::uint16_t number, std::uint16_t /*userLang*/) {
    if (number < kFirstText || number > kLastText) return {};
    return std::string(kEnglish[number - kFirstText]);
}

std::string ChooseText(const Language& lang, std::uint16_t number, std::string_view korean) {
    return lang.KoreanSystem() ? std::string(korean) : TableText(number, lang.user);
}

}  // namespace nvc::texts
