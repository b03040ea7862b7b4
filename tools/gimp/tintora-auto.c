/* Colors > Auto > Tintora: the automatic colour correction of 'tintora
   correct' inside GIMP 2.10. Non-interactive runs (batches, scripts) use
   the tool's defaults; an interactive run asks for the point measurement,
   the targets, the tone-curve family and the gamma first, and remembers
   them. The drawable is corrected through the tool's own code, so that it
   gets exactly the bytes 'tintora correct' writes (the 16-bit samples of a
   deeper image as for a 16-bit PNG). */
#include <libgimp/gimp.h>
#include <libgimp/gimpui.h>
#include <stdio.h>
#include <string.h>

#include "InMemoryCorrect.h"

#define PROCEDURE "plug-in-tintora-auto"
#define BINARY "tintora-gimp"

/* Stored and fetched as raw bytes through gimp_set_data and gimp_get_data, so it must hold plain
   values and no pointers. */
typedef struct {
    gint Points; /* index into kPoints */
    gint WhiteTarget;
    gint BlackTarget;
    gint Curve; /* index into kCurves */
    gdouble Gamma;
} Settings;

/* The position in this array is the value kept in Settings.Points, and the string itself is both
   the dialog entry and the word given to the tool. The words must therefore stay ones the tool
   accepts, and reordering them changes what a stored index means. */
static const char *const kPoints[] = {"balanced", "channels", "pixel"};
static const char *const kCurves[] = {"bezier", "smooth", "lagrange", "orvel", "circle"};
/* Serves twice: as the starting values in Run, and as the reference in Options, where a setting
   equal to its default produces no words. Index 0 stands for "balanced" and "bezier". */
static const Settings kDefaults = {0, 255, 0, 0, 1.0};

static void Query(void);
static void Run(const gchar *name, gint count, const GimpParam *params, gint *resultCount,
                GimpParam **results);

const GimpPlugInInfo PLUG_IN_INFO = {NULL, NULL, Query, Run};

/* The libgimp macro that supplies the program's entry point and hands PLUG_IN_INFO to GIMP, which
   then calls Query or Run. */
MAIN()

static void Query(void) {
    /* The order here is the order in which Run reads params[0] to params[2], and the number of
       entries is the 3 it checks for. */
    static const GimpParamDef args[] = {
        {GIMP_PDB_INT32, "run-mode", "The run mode { RUN-INTERACTIVE (0), RUN-NONINTERACTIVE (1) }"},
        {GIMP_PDB_IMAGE, "image", "Input image"},
        {GIMP_PDB_DRAWABLE, "drawable", "Input drawable"},
    };
    /* "RGB*" offers the procedure for RGB drawables with or without alpha. The 0 and the NULL
       declare no return values; the status that Run sets is not listed here. */
    gimp_install_procedure(PROCEDURE, "Automatic colour correction (Tintora)",
                           "Finds the black and white points and maps them to the targets with one table per "
                           "channel, as 'tintora correct' does; non-interactive runs use its defaults.",
                           "Tintora", "Tintora", "2027", "_Tintora...", "RGB*", GIMP_PLUGIN,
                           G_N_ELEMENTS(args), 0, args, NULL);
    gimp_plugin_menu_register(PROCEDURE, "<Image>/Colors/Auto");
}

/* Entries are appended in array order, so the active position of the box is directly an index into
   names. */
static GtkWidget *Combo(const char *const *names, gint count, gint active) {
    GtkWidget *combo = gtk_combo_box_text_new();
    for (gint i = 0; i < count; ++i) gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(combo), names[i]);
    gtk_combo_box_set_active(GTK_COMBO_BOX(combo), active);
    return combo;
}

/* Puts the label in column 0 and the widget in column 1. Only the second column expands, so extra
   width goes to the controls. */
static void Row(GtkWidget *table, guint row, const char *label, GtkWidget *widget) {
    GtkWidget *text = gtk_label_new_with_mnemonic(label);
    gtk_misc_set_alignment(GTK_MISC(text), 0.0, 0.5);
    gtk_table_attach(GTK_TABLE(table), text, 0, 1, row, row + 1, GTK_FILL, GTK_FILL, 4, 2);
    gtk_table_attach(GTK_TABLE(table), widget, 1, 2, row, row + 1, GTK_EXPAND | GTK_FILL, GTK_FILL, 4, 2);
}

/* The dialog; FALSE when it was cancelled. */
static gboolean Ask(Settings *s) {
    /* Prepares GTK for the plug-in, so it has to come before the first widget is created. */
    gimp_ui_init(BINARY, FALSE);
    GtkWidget *dialog = gimp_dialog_new("Tintora", BINARY, NULL, 0, gimp_standard_help_func, PROCEDURE,
                                        "_Cancel", GTK_RESPONSE_CANCEL, "_OK", GTK_RESPONSE_OK, NULL);
    GtkWidget *table = gtk_table_new(5, 2, FALSE);
    gtk_container_set_border_width(GTK_CONTAINER(table), 8);
    gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), table, TRUE, TRUE, 0);
    GtkWidget *points = Combo(kPoints, G_N_ELEMENTS(kPoints), s->Points);
    GtkWidget *white = gtk_spin_button_new_with_range(0, 255, 1);
    GtkWidget *black = gtk_spin_button_new_with_range(0, 255, 1);
    GtkWidget *curve = Combo(kCurves, G_N_ELEMENTS(kCurves), s->Curve);
    GtkWidget *gamma = gtk_spin_button_new_with_range(0.1, 10.0, 0.05);
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(white), s->WhiteTarget);
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(black), s->BlackTarget);
    gtk_spin_button_set_digits(GTK_SPIN_BUTTON(gamma), 2);
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(gamma), s->Gamma);
    Row(table, 0, "_Points measured by:", points);
    Row(table, 1, "_White target:", white);
    Row(table, 2, "_Black target:", black);
    Row(table, 3, "Tone _curve:", curve);
    Row(table, 4, "_Gamma:", gamma);
    gtk_widget_show_all(dialog);
    const gboolean ok = gimp_dialog_run(GIMP_DIALOG(dialog)) == GTK_RESPONSE_OK;
    /* The settings are written only after OK; on cancel *s keeps what the caller passed in. The
       values must be read before gtk_widget_destroy below, which takes the child widgets with the
       dialog. */
    if (ok) {
        s->Points = gtk_combo_box_get_active(GTK_COMBO_BOX(points));
        s->WhiteTarget = gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(white));
        s->BlackTarget = gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(black));
        s->Curve = gtk_combo_box_get_active(GTK_COMBO_BOX(curve));
        s->Gamma = gtk_spin_button_get_value(GTK_SPIN_BUTTON(gamma));
    }
    gtk_widget_destroy(dialog);
    return ok;
}

/* The tool's options for the settings; the defaults give none, so that a
   non-interactive run is exactly 'tintora correct IN OUT'. */
static gint Options(const Settings *s, const char **words, char text[][32]) {
    /* Counts the words written. Each of the five settings adds at most an option and its value, so
       the caller needs room for 10 pointers, and three of the values need a row of text. With a
       white target of 240 and the rest at default, the result is 2 words: --white-target and 240. */
    gint n = 0;
    if (s->Points != kDefaults.Points) {
        words[n++] = "--points";
        words[n++] = kPoints[s->Points];
    }
    if (s->WhiteTarget != kDefaults.WhiteTarget) {
        g_snprintf(text[0], sizeof text[0], "%d", s->WhiteTarget);
        words[n++] = "--white-target";
        /* Stores a pointer into the caller's text, not a copy, so text must live as long as words
           is used. */
        words[n++] = text[0];
    }
    if (s->BlackTarget != kDefaults.BlackTarget) {
        g_snprintf(text[1], sizeof text[1], "%d", s->BlackTarget);
        words[n++] = "--black-target";
        words[n++] = text[1];
    }
    if (s->Curve != kDefaults.Curve) {
        words[n++] = "--curve";
        words[n++] = kCurves[s->Curve];
    }
    if (s->Gamma != kDefaults.Gamma) {
        /* Writes a decimal point whatever the locale. A printf-style call could write 1,5 for 1.5
           under a locale with a decimal comma. */
        g_ascii_dtostr(text[2], sizeof text[2], s->Gamma);
        words[n++] = "--gamma";
        words[n++] = text[2];
    }
    return n;
}

/* The whole drawable through the tool, at 8 bits for an 8-bit image and at
   16 bits for a deeper one (as the tool corrects a 16-bit PNG); its
   selection decides, as for every GIMP filter, where the result replaces the
   drawable. */
static GimpPDBStatusType Correct(gint32 image, gint32 drawable, const Settings *s) {
    const gboolean alpha = gimp_drawable_has_alpha(drawable);
    const GimpPrecision precision = gimp_image_get_precision(image);
    /* Every precision other than the two 8-bit ones counts as deep, floating-point images
       included; babl converts their samples to 16-bit integers. */
    const gboolean deep = precision != GIMP_PRECISION_U8_GAMMA && precision != GIMP_PRECISION_U8_LINEAR;
    /* The primed names are the gamma-encoded RGB formats. An image stored in linear light is
       converted to them on reading and back from them on writing. */
    const Babl *format =
        babl_format(deep ? (alpha ? "R'G'B'A u16" : "R'G'B' u16") : (alpha ? "R'G'B'A u8" : "R'G'B' u8"));
    const gint channels = alpha ? 4 : 3;
    const gsize sampleBytes = deep ? 2 : 1;
    const gint width = gimp_drawable_width(drawable), height = gimp_drawable_height(drawable);
    /* The casts make the product a gsize: 30000 x 20000 pixels with 4 channels are 2.4 billion
       bytes, more than a gint holds. g_try_malloc returns NULL when memory is short, where
       g_malloc would end the plug-in. */
    void *pixels = g_try_malloc((gsize)width * (gsize)height * (gsize)channels * sampleBytes);
    if (pixels == NULL) return GIMP_PDB_EXECUTION_ERROR;
    GeglBuffer *in = gimp_drawable_get_buffer(drawable);
    /* The automatic row stride packs the rows without padding, which matches the row length of
       width * channels passed to the tool below. */
    gegl_buffer_get(in, GEGL_RECTANGLE(0, 0, width, height), 1.0, format, pixels, GEGL_AUTO_ROWSTRIDE,
                    GEGL_ABYSS_NONE);
    g_object_unref(in);
    /* Sized for the most that Options can write: five pairs of words, and three numbers turned
       into text. */
    const char *words[10];
    char text[3][32];
    const gint count = Options(s, words, text);
    char error[512];
    gimp_progress_init("Tintora");
    /* The tool works on pixels in place, and the same buffer is written back afterwards. The row
       length is width * channels at both depths, thus a number of samples: 400 for a width of 100
       with alpha, also when each sample takes two bytes. */
    const int code = deep ? tintora_tool_correct16(pixels, width, height, channels, width * channels, words,
                                                   count, error, sizeof error)
                          : tintora_tool_correct(pixels, width, height, channels, width * channels, words,
                                                 count, error, sizeof error);
    /* The shadow buffer has not been requested yet, so a failure leaves the drawable as it was. */
    if (code != 0) {
        g_free(pixels);
        g_message("Tintora: %s (exit code %d)", error, code);
        return GIMP_PDB_EXECUTION_ERROR;
    }
    /* The result goes into the shadow buffer first. It has to be flushed before
       gimp_drawable_merge_shadow, which applies it to the drawable within the selection and, with
       TRUE, records an undo step. */
    GeglBuffer *out = gimp_drawable_get_shadow_buffer(drawable);
    gegl_buffer_set(out, GEGL_RECTANGLE(0, 0, width, height), 0, format, pixels, GEGL_AUTO_ROWSTRIDE);
    gegl_buffer_flush(out);
    g_object_unref(out);
    g_free(pixels);
    gimp_drawable_merge_shadow(drawable, TRUE);
    gimp_drawable_update(drawable, 0, 0, width, height);
    gimp_progress_update(1.0);
    return GIMP_PDB_SUCCESS;
}

static void Run(const gchar *name, gint count, const GimpParam *params, gint *resultCount,
                GimpParam **results) {
    /* Static because GIMP's library reads the results after Run has returned. */
    static GimpParam values[1];
    (void)name;
    *resultCount = 1;
    *results = values;
    values[0].type = GIMP_PDB_STATUS;
    /* The answer for a wrong number of parameters; each later path replaces it. */
    values[0].data.d_status = GIMP_PDB_CALLING_ERROR;
    if (count != 3) return;
    /* Needed before the first use of babl or a GEGL buffer in Correct. */
    gegl_init(NULL, NULL);
    const GimpRunMode mode = (GimpRunMode)params[0].data.d_int32;
    const gint32 image = params[1].data.d_image;
    const gint32 drawable = params[2].data.d_drawable;
    Settings s = kDefaults;
    /* gimp_get_data leaves s untouched when nothing was stored, so the first run in a session
       starts from kDefaults. A non-interactive run skips this and does not depend on earlier
       dialogs. */
    if (mode == GIMP_RUN_INTERACTIVE || mode == GIMP_RUN_WITH_LAST_VALS) gimp_get_data(PROCEDURE, &s);
    if (mode == GIMP_RUN_INTERACTIVE && !Ask(&s)) {
        values[0].data.d_status = GIMP_PDB_CANCEL;
        return;
    }
    values[0].data.d_status = Correct(image, drawable, &s);
    if (values[0].data.d_status == GIMP_PDB_SUCCESS) {
        /* Stored only after a successful correction, so cancelled or failed settings do not become
           the next run's starting point. */
        if (mode == GIMP_RUN_INTERACTIVE) gimp_set_data(PROCEDURE, &s, sizeof s);
        if (mode != GIMP_RUN_NONINTERACTIVE) gimp_displays_flush();
    }
}
