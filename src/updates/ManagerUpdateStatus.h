#pragma once
#include <exception>
#include <string>
#include <string_view>
#include <vector>

// The status lines of installing, as Portuguese source texts; the display
// translates them.
namespace ManagerUpdateStatus {

inline constexpr std::string_view initial = "Busque os instaladores disponíveis para este Mac.";

inline constexpr std::string_view listLoaded = "Versões conferidas. Escolha o plugin que deseja instalar ou atualizar.";
inline constexpr std::string_view listCancelled = "Consulta cancelada.";
inline constexpr std::string_view listNotOffered =
    "A instalação pelo Manager ainda não está disponível no servidor. Baixe os instaladores em ‘Abrir minha biblioteca’.";
inline constexpr std::string_view listFailed =
    "Não foi possível consultar as atualizações. Use a biblioteca no site enquanto isso.";

inline constexpr std::string_view checkingPackage = "Verificando assinatura e aprovação da Apple…";
inline constexpr std::string_view packageVerified = "Pacote verificado. Abrindo o instalador do macOS…";
inline constexpr std::string_view downloadCancelled = "Download cancelado. Nenhum plugin foi alterado.";
inline constexpr std::string_view downloadFailed =
    "Não foi possível obter um instalador válido. Nenhum plugin foi alterado.";

inline constexpr std::string_view installerOpened =
    "Instalador aberto. Confirme a instalação no macOS e depois clique em ‘Conferir instalação’. Abrir o "
    "instalador ainda não confirma a conclusão.";
inline constexpr std::string_view installNotStarted =
    "Instalação não iniciada. Confira os aplicativos abertos e se já existe uma versão mais recente.";

inline constexpr std::string_view chooseProduct = "Escolha um produto para continuar.";

inline constexpr std::string_view confirmedNext = "Instalação confirmada. Você já pode instalar o próximo pacote.";
inline constexpr std::string_view confirmedDone = "Instalação confirmada. Confira abaixo o estado de cada plugin.";
inline constexpr std::string_view filesChecked = "Arquivos instalados conferidos. Veja os formatos e versões abaixo.";

// "Baixando <release name>…"
std::string downloading(std::string_view releaseName);

// "Pacote pronto. Feche A, B e clique em ‘Abrir instalador’."
std::string closeHosts(const std::vector<std::string>& hosts);

// The status line of a failed installer-list reload. It says "cancelled"
// only when the model noticed the cancellation itself
// (PluginUpdateError::Case::cancelled) or the reply body was streaming when
// it came; a request cancelled before its body is a failed consultation like
// any other transfer failure. The service's codes for "no installers here"
// point to the web library.
std::string listFailure(const std::exception_ptr& error);

// The status line of a failed download. It says "cancelled" when nothing had
// been sent yet or when the model noticed the cancellation after the package
// check; a transfer broken off mid-way is a failed download.
std::string downloadFailure(const std::exception_ptr& error);

}  // namespace ManagerUpdateStatus
