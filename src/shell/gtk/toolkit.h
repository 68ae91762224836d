// WebKitGTK and what it brings (GTK, GDK, GLib, JavaScriptCore, libsoup) are opened when the
// first window opens, not when the process starts: `vantrel --serve` and the engine's own
// programs never load them, which keeps about 40 MB of libraries out of their memory.
//
// Include this instead of the toolkit's headers. Every toolkit function the window calls is
// named below; each name then stands for the function found in the opened library (looked up
// once per call site), so the window's code reads as plain GTK. A call to a function missing
// from the list is a link error, since nothing links the libraries themselves.
#pragma once

#include <gio/gunixfdlist.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "core/result.h"

namespace vantrel::shell::toolkit {

// Opens the libraries once; the later calls answer the first one's outcome.
Result<void> open();

// The address of one of the libraries' functions; `open` must have succeeded. A function
// missing from the installed libraries ends the process with its name.
void* function(const char* name);

}  // namespace vantrel::shell::toolkit

#define VANTREL_TOOLKIT(name)                                                                \
    ([]() noexcept {                                                                         \
        static const auto found =                                                            \
            reinterpret_cast<decltype(&::name)>(::vantrel::shell::toolkit::function(#name)); \
        return found;                                                                        \
    }())

#define g_bytes_get_data VANTREL_TOOLKIT(g_bytes_get_data)
#define g_bytes_unref VANTREL_TOOLKIT(g_bytes_unref)
#define g_free VANTREL_TOOLKIT(g_free)
#define g_idle_add_full VANTREL_TOOLKIT(g_idle_add_full)
#define g_main_loop_new VANTREL_TOOLKIT(g_main_loop_new)
#define g_main_loop_quit VANTREL_TOOLKIT(g_main_loop_quit)
#define g_main_loop_run VANTREL_TOOLKIT(g_main_loop_run)
#define g_main_loop_unref VANTREL_TOOLKIT(g_main_loop_unref)
#define g_memory_input_stream_new_from_data VANTREL_TOOLKIT(g_memory_input_stream_new_from_data)
#define g_object_new VANTREL_TOOLKIT(g_object_new)
#define g_object_unref VANTREL_TOOLKIT(g_object_unref)
#define g_set_application_name VANTREL_TOOLKIT(g_set_application_name)
#define g_set_prgname VANTREL_TOOLKIT(g_set_prgname)
#define g_signal_connect_data VANTREL_TOOLKIT(g_signal_connect_data)
#define g_source_remove VANTREL_TOOLKIT(g_source_remove)
#define g_strcmp0 VANTREL_TOOLKIT(g_strcmp0)
#define g_timeout_add VANTREL_TOOLKIT(g_timeout_add)
#define g_type_check_instance_cast VANTREL_TOOLKIT(g_type_check_instance_cast)
#define g_unix_fd_list_get VANTREL_TOOLKIT(g_unix_fd_list_get)
#define g_unix_fd_list_get_length VANTREL_TOOLKIT(g_unix_fd_list_get_length)
#define g_unix_signal_add VANTREL_TOOLKIT(g_unix_signal_add)
#define g_utf8_validate VANTREL_TOOLKIT(g_utf8_validate)
#define g_variant_dict_end VANTREL_TOOLKIT(g_variant_dict_end)
#define g_variant_dict_init VANTREL_TOOLKIT(g_variant_dict_init)
#define g_variant_dict_insert_value VANTREL_TOOLKIT(g_variant_dict_insert_value)
#define g_variant_get VANTREL_TOOLKIT(g_variant_get)
#define g_variant_is_of_type VANTREL_TOOLKIT(g_variant_is_of_type)
#define g_variant_iter_free VANTREL_TOOLKIT(g_variant_iter_free)
#define g_variant_iter_next VANTREL_TOOLKIT(g_variant_iter_next)
#define g_variant_new_double VANTREL_TOOLKIT(g_variant_new_double)
#define g_variant_new_int32 VANTREL_TOOLKIT(g_variant_new_int32)
#define g_variant_new_string VANTREL_TOOLKIT(g_variant_new_string)
#define g_variant_type_checked_ VANTREL_TOOLKIT(g_variant_type_checked_)
#define gdk_display_get_default VANTREL_TOOLKIT(gdk_display_get_default)
#define gdk_display_get_monitor VANTREL_TOOLKIT(gdk_display_get_monitor)
#define gdk_display_get_n_monitors VANTREL_TOOLKIT(gdk_display_get_n_monitors)
#define gdk_display_get_primary_monitor VANTREL_TOOLKIT(gdk_display_get_primary_monitor)
#define gdk_monitor_get_workarea VANTREL_TOOLKIT(gdk_monitor_get_workarea)
#define gdk_pixbuf_loader_close VANTREL_TOOLKIT(gdk_pixbuf_loader_close)
#define gdk_pixbuf_loader_get_pixbuf VANTREL_TOOLKIT(gdk_pixbuf_loader_get_pixbuf)
#define gdk_pixbuf_loader_new VANTREL_TOOLKIT(gdk_pixbuf_loader_new)
#define gdk_pixbuf_loader_write VANTREL_TOOLKIT(gdk_pixbuf_loader_write)
#define gtk_container_add VANTREL_TOOLKIT(gtk_container_add)
#define gtk_container_get_type VANTREL_TOOLKIT(gtk_container_get_type)
#define gtk_init_check VANTREL_TOOLKIT(gtk_init_check)
#define gtk_widget_destroy VANTREL_TOOLKIT(gtk_widget_destroy)
#define gtk_widget_get_type VANTREL_TOOLKIT(gtk_widget_get_type)
#define gtk_widget_grab_focus VANTREL_TOOLKIT(gtk_widget_grab_focus)
#define gtk_widget_show VANTREL_TOOLKIT(gtk_widget_show)
#define gtk_widget_show_all VANTREL_TOOLKIT(gtk_widget_show_all)
#define gtk_window_close VANTREL_TOOLKIT(gtk_window_close)
#define gtk_window_deiconify VANTREL_TOOLKIT(gtk_window_deiconify)
#define gtk_window_get_icon VANTREL_TOOLKIT(gtk_window_get_icon)
#define gtk_window_get_size VANTREL_TOOLKIT(gtk_window_get_size)
#define gtk_window_get_title VANTREL_TOOLKIT(gtk_window_get_title)
#define gtk_window_get_type VANTREL_TOOLKIT(gtk_window_get_type)
#define gtk_window_new VANTREL_TOOLKIT(gtk_window_new)
#define gtk_window_present VANTREL_TOOLKIT(gtk_window_present)
#define gtk_window_set_default_size VANTREL_TOOLKIT(gtk_window_set_default_size)
#define gtk_window_set_geometry_hints VANTREL_TOOLKIT(gtk_window_set_geometry_hints)
#define gtk_window_set_icon VANTREL_TOOLKIT(gtk_window_set_icon)
#define gtk_window_set_title VANTREL_TOOLKIT(gtk_window_set_title)
#define jsc_value_is_number VANTREL_TOOLKIT(jsc_value_is_number)
#define jsc_value_is_object VANTREL_TOOLKIT(jsc_value_is_object)
#define jsc_value_is_string VANTREL_TOOLKIT(jsc_value_is_string)
#define jsc_value_object_get_property VANTREL_TOOLKIT(jsc_value_object_get_property)
#define jsc_value_to_double VANTREL_TOOLKIT(jsc_value_to_double)
#define jsc_value_to_string VANTREL_TOOLKIT(jsc_value_to_string)
#define jsc_value_to_string_as_bytes VANTREL_TOOLKIT(jsc_value_to_string_as_bytes)
#define soup_message_headers_append VANTREL_TOOLKIT(soup_message_headers_append)
#define soup_message_headers_new VANTREL_TOOLKIT(soup_message_headers_new)
#define webkit_javascript_result_get_js_value VANTREL_TOOLKIT(webkit_javascript_result_get_js_value)
#define webkit_navigation_action_get_request VANTREL_TOOLKIT(webkit_navigation_action_get_request)
#define webkit_navigation_policy_decision_get_navigation_action \
    VANTREL_TOOLKIT(webkit_navigation_policy_decision_get_navigation_action)
#define webkit_navigation_policy_decision_get_type \
    VANTREL_TOOLKIT(webkit_navigation_policy_decision_get_type)
#define webkit_policy_decision_ignore VANTREL_TOOLKIT(webkit_policy_decision_ignore)
#define webkit_policy_decision_use VANTREL_TOOLKIT(webkit_policy_decision_use)
#define webkit_security_manager_register_uri_scheme_as_secure \
    VANTREL_TOOLKIT(webkit_security_manager_register_uri_scheme_as_secure)
#define webkit_settings_set_enable_developer_extras \
    VANTREL_TOOLKIT(webkit_settings_set_enable_developer_extras)
#define webkit_settings_set_javascript_can_open_windows_automatically \
    VANTREL_TOOLKIT(webkit_settings_set_javascript_can_open_windows_automatically)
#define webkit_uri_request_get_uri VANTREL_TOOLKIT(webkit_uri_request_get_uri)
#define webkit_uri_scheme_request_finish_with_response \
    VANTREL_TOOLKIT(webkit_uri_scheme_request_finish_with_response)
#define webkit_uri_scheme_request_get_path VANTREL_TOOLKIT(webkit_uri_scheme_request_get_path)
#define webkit_uri_scheme_request_get_uri VANTREL_TOOLKIT(webkit_uri_scheme_request_get_uri)
#define webkit_uri_scheme_response_new VANTREL_TOOLKIT(webkit_uri_scheme_response_new)
#define webkit_uri_scheme_response_set_content_type \
    VANTREL_TOOLKIT(webkit_uri_scheme_response_set_content_type)
#define webkit_uri_scheme_response_set_http_headers \
    VANTREL_TOOLKIT(webkit_uri_scheme_response_set_http_headers)
#define webkit_uri_scheme_response_set_status VANTREL_TOOLKIT(webkit_uri_scheme_response_set_status)
#define webkit_user_content_manager_add_script \
    VANTREL_TOOLKIT(webkit_user_content_manager_add_script)
#define webkit_user_content_manager_new VANTREL_TOOLKIT(webkit_user_content_manager_new)
#define webkit_user_content_manager_register_script_message_handler \
    VANTREL_TOOLKIT(webkit_user_content_manager_register_script_message_handler)
#define webkit_user_message_get_fd_list VANTREL_TOOLKIT(webkit_user_message_get_fd_list)
#define webkit_user_message_get_name VANTREL_TOOLKIT(webkit_user_message_get_name)
#define webkit_user_message_get_parameters VANTREL_TOOLKIT(webkit_user_message_get_parameters)
#define webkit_user_script_new VANTREL_TOOLKIT(webkit_user_script_new)
#define webkit_user_script_unref VANTREL_TOOLKIT(webkit_user_script_unref)
#define webkit_web_context_get_security_manager \
    VANTREL_TOOLKIT(webkit_web_context_get_security_manager)
#define webkit_web_context_new_with_website_data_manager \
    VANTREL_TOOLKIT(webkit_web_context_new_with_website_data_manager)
#define webkit_web_context_register_uri_scheme \
    VANTREL_TOOLKIT(webkit_web_context_register_uri_scheme)
#define webkit_web_context_set_cache_model VANTREL_TOOLKIT(webkit_web_context_set_cache_model)
#define webkit_web_context_set_web_extensions_directory \
    VANTREL_TOOLKIT(webkit_web_context_set_web_extensions_directory)
#define webkit_web_view_call_async_javascript_function \
    VANTREL_TOOLKIT(webkit_web_view_call_async_javascript_function)
#define webkit_web_view_call_async_javascript_function_finish \
    VANTREL_TOOLKIT(webkit_web_view_call_async_javascript_function_finish)
#define webkit_web_view_evaluate_javascript VANTREL_TOOLKIT(webkit_web_view_evaluate_javascript)
#define webkit_web_view_get_settings VANTREL_TOOLKIT(webkit_web_view_get_settings)
#define webkit_web_view_get_type VANTREL_TOOLKIT(webkit_web_view_get_type)
#define webkit_web_view_get_uri VANTREL_TOOLKIT(webkit_web_view_get_uri)
#define webkit_web_view_load_uri VANTREL_TOOLKIT(webkit_web_view_load_uri)
#define webkit_website_data_manager_new VANTREL_TOOLKIT(webkit_website_data_manager_new)
